// Request lanes: the class of a REST request, which decides how much of a bucket it may use.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune::reliability {

class Lane {
public:
  enum class Id : std::uint8_t { foreground, user, live, backfill, heal, scan };

  static const Lane foreground;
  static const Lane user;
  static const Lane live;
  static const Lane backfill;
  static const Lane heal;
  static const Lane scan;

  constexpr explicit Lane(Id id) : id_(id) {}
  constexpr Id id() const { return id_; }
  constexpr bool operator==(const Lane&) const = default;

  //! "foreground", "user", "live", "backfill", "heal" or "scan".
  std::string_view name() const;
  //! The share of a laned bucket (tokens and minute weight) that requests of this lane leave untouched.
  double reserve_share() const;
  //! Backfill and heal step aside while user requests wait on the same bucket.
  bool yields_to_user() const { return id_ == Id::backfill || id_ == Id::heal; }

private:
  Id id_;
};

inline constexpr Lane Lane::foreground{Lane::Id::foreground};
inline constexpr Lane Lane::user{Lane::Id::user};
inline constexpr Lane Lane::live{Lane::Id::live};
inline constexpr Lane Lane::backfill{Lane::Id::backfill};
inline constexpr Lane Lane::heal{Lane::Id::heal};
inline constexpr Lane Lane::scan{Lane::Id::scan};

}  // namespace kestrune::reliability
