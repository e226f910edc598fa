// One footprint signal as the detector finds it and the page receives it, with its stable identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune::types {
class JsonText;
}

namespace kestrune::aggregate {

// The codes enter the identifier: never renumber them.
enum class SignalKind : std::uint8_t {
  stacked_imbalance = 0,
  absorption = 1,
  delta_divergence = 2,
  exhaustion = 3,
  unfinished_auction = 4,
  trapped_poc = 5,
  naked_poc = 6,
};
enum class SignalSide : std::uint8_t { bull = 0, bear = 1 };
enum class SignalStatus : std::uint8_t { active = 0, tested = 1, broken = 2, resolved = 3 };

std::string_view kind_text(SignalKind kind);
std::string_view side_text(SignalSide side);
std::string_view status_text(SignalStatus status);

// SipHash-1-3 of the 40-byte little-endian message kind, side, bar_t, row_lo, row_hi: the same pattern on the same
// bar keeps its id whatever its strength or status.
std::uint64_t signal_id(SignalKind kind, SignalSide side, std::int64_t bar_t, std::int64_t row_lo,
                        std::int64_t row_hi);

// base + min(max((ratio - 1) x 10, 0), 30), limited to 0..100 and truncated; a NaN ratio adds nothing.
std::uint8_t signal_strength(double base, double ratio);

// Raises a strength by a bonus without passing 100: min(strength, 100 - bonus) + bonus.
std::uint8_t with_bonus(std::uint8_t strength, std::uint8_t bonus);

// Price bounds of rows [row_lo, row_hi]: a row spans group ticks centred on whole ticks.
double row_price_lo(std::int64_t row_lo, std::int64_t group, double tick);
double row_price_hi(std::int64_t row_hi, std::int64_t group, double tick);

using VenueTop = std::pair<std::uint8_t, double>;  // source number, share of the zone's volume

// Fields laid out widest first, so a record carries no padding beyond its tail.
struct Signal {
  std::uint64_t id = 0;
  std::int64_t bar_t = 0;
  std::int64_t row_lo = 0;
  std::int64_t row_hi = 0;
  double price_lo = 0;
  double price_hi = 0;
  double vol = 0;
  double ratio = 0;
  std::optional<std::int64_t> end_t;
  std::optional<VenueTop> venue_top;
  std::uint32_t tests = 0;
  SignalKind kind = SignalKind::stacked_imbalance;
  SignalSide side = SignalSide::bull;
  SignalStatus status = SignalStatus::active;
  std::uint8_t strength = 0;
  bool is_level = false;
  bool confirmed = false;
  bool provisional = false;
  bool strong = false;

  // The common fields of a new signal; is_level and strength as the kind usually has them (stacked imbalances
  // and absorptions are levels; base strength 40 for a delta divergence, 50 otherwise).
  static Signal make(double tick, std::int64_t group, SignalKind kind, SignalSide side, std::int64_t bar_t,
                     std::int64_t row_lo, std::int64_t row_hi, double vol, double ratio);

  void write(types::JsonText& out) const;
  std::string to_json() const;
  // What write writes, for the page's typings of the replies that hold signals. The ratio of a zone over a zero
  // median is not finite: written as null.
  static constexpr std::string_view script_type =
      "{ id: number; kind: \"stacked_imbalance\" | \"absorption\" | \"delta_divergence\" | \"exhaustion\" | "
      "\"unfinished_auction\" | \"trapped_poc\" | \"naked_poc\"; side: \"bull\" | \"bear\"; bar_t: number; "
      "row_lo: number; row_hi: number; price_lo: number; price_hi: number; is_level: boolean; "
      "status: \"active\" | \"tested\" | \"broken\" | \"resolved\"; tests: number; end_t: number | null; "
      "strength: number; confirmed: boolean; provisional: boolean; strong: boolean; vol: number; "
      "ratio: number | null; venue_top: [number, number] | null; }";

  bool operator==(const Signal&) const = default;
};

std::string signals_to_json(std::span<const Signal> signals);

}  // namespace kestrune::aggregate
