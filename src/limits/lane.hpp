// Request lanes: the class of a REST request, which decides how much of a bucket it may use. The lane
// travels with the task (a task-scoped value of the runtime), so every request awaited inside a scope sees it.
#pragma once

#include "net/runtime/task_local.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrune::limits {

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

  //! Awaits `body` with `lane` as the current lane; an inner scope overrides an outer one for its body.
  template <typename R>
  static boost::asio::awaitable<R> scope(Lane lane, boost::asio::awaitable<R> body);
  //! The lane of the calling task; live outside every scope.
  static boost::asio::awaitable<Lane> current();
  //! The lane set by the innermost scope of the calling task, or none outside every scope.
  static boost::asio::awaitable<std::optional<Lane>> scoped();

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

namespace detail {
inline const net::TaskLocal<Lane> current_lane;
}  // namespace detail

template <typename R>
boost::asio::awaitable<R> Lane::scope(Lane lane, boost::asio::awaitable<R> body) {
  return detail::current_lane.scope(lane, std::move(body));
}

}  // namespace kestrune::limits
