#include "aggregate/signal.hpp"

#include <algorithm>
#include <array>

#include "aggregate/siphash.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {
namespace {

constexpr double strength_bonus_cap = 30;
constexpr double max_strength = 100;

void put_le(std::span<std::uint8_t, 8> out, std::uint64_t word) {
  for (std::size_t index = 0; index < 8; ++index) {
    out[index] = static_cast<std::uint8_t>(word >> (8 * index));
  }
}

}  // namespace

std::string_view kind_text(SignalKind kind) {
  static constexpr std::array<std::string_view, 7> texts{"stacked_imbalance",  "absorption",  "delta_divergence",
                                                         "exhaustion",         "unfinished_auction",
                                                         "trapped_poc",        "naked_poc"};
  return texts[static_cast<std::size_t>(kind)];
}

std::string_view side_text(SignalSide side) {
  return side == SignalSide::bull ? "bull" : "bear";
}

std::string_view status_text(SignalStatus status) {
  static constexpr std::array<std::string_view, 4> texts{"active", "tested", "broken", "resolved"};
  return texts[static_cast<std::size_t>(status)];
}

std::uint64_t signal_id(SignalKind kind, SignalSide side, std::int64_t bar_t, std::int64_t row_lo,
                        std::int64_t row_hi) {
  std::array<std::uint8_t, 40> message{};
  const std::array<std::uint64_t, 5> words{static_cast<std::uint64_t>(kind), static_cast<std::uint64_t>(side),
                                           static_cast<std::uint64_t>(bar_t), static_cast<std::uint64_t>(row_lo),
                                           static_cast<std::uint64_t>(row_hi)};
  for (std::size_t index = 0; index < words.size(); ++index) {
    put_le(std::span<std::uint8_t, 8>(message.data() + 8 * index, 8), words[index]);
  }
  return siphash13(message);
}

std::uint8_t signal_strength(double base, double ratio) {
  double bonus = (ratio - 1) * 10;
  if (!(bonus > 0)) {
    bonus = 0;
  }
  const double score = base + std::min(bonus, strength_bonus_cap);
  return static_cast<std::uint8_t>(types::saturating_cast<std::int64_t>(std::clamp(score, 0.0, max_strength)));
}

std::uint8_t with_bonus(std::uint8_t strength, std::uint8_t bonus) {
  const auto cap = static_cast<std::uint8_t>(max_strength - bonus);
  return static_cast<std::uint8_t>(std::min(strength, cap) + bonus);
}

double row_price_lo(std::int64_t row_lo, std::int64_t group, double tick) {
  return (static_cast<double>(row_lo) * static_cast<double>(group) - 0.5) * tick;
}

double row_price_hi(std::int64_t row_hi, std::int64_t group, double tick) {
  return ((static_cast<double>(row_hi) + 1) * static_cast<double>(group) - 0.5) * tick;
}

Signal Signal::make(double tick, std::int64_t group, SignalKind kind, SignalSide side, std::int64_t bar_t,
                    std::int64_t row_lo, std::int64_t row_hi, double vol, double ratio) {
  Signal signal;
  signal.id = signal_id(kind, side, bar_t, row_lo, row_hi);
  signal.kind = kind;
  signal.side = side;
  signal.bar_t = bar_t;
  signal.row_lo = row_lo;
  signal.row_hi = row_hi;
  signal.price_lo = row_price_lo(row_lo, group, tick);
  signal.price_hi = row_price_hi(row_hi, group, tick);
  signal.is_level = kind == SignalKind::stacked_imbalance || kind == SignalKind::absorption;
  signal.strength = signal_strength(kind == SignalKind::delta_divergence ? 40 : 50, ratio);
  signal.vol = vol;
  signal.ratio = ratio;
  return signal;
}

void Signal::write(types::JsonText& out) const {
  out.begin_object()
      .key("id").u64(id)
      .key("kind").str(kind_text(kind))
      .key("side").str(side_text(side))
      .key("bar_t").i64(bar_t)
      .key("row_lo").i64(row_lo)
      .key("row_hi").i64(row_hi)
      .key("price_lo").f64(price_lo)
      .key("price_hi").f64(price_hi)
      .key("is_level").boolean(is_level)
      .key("status").str(status_text(status))
      .key("tests").u64(tests)
      .key("end_t");
  if (end_t) {
    out.i64(*end_t);
  } else {
    out.null();
  }
  out.key("strength").u64(strength)
      .key("confirmed").boolean(confirmed)
      .key("provisional").boolean(provisional)
      .key("strong").boolean(strong)
      .key("vol").f64(vol)
      .key("ratio").f64(ratio)
      .key("venue_top");
  if (venue_top) {
    out.begin_array().u64(venue_top->first).f64(venue_top->second).end_array();
  } else {
    out.null();
  }
  out.end_object();
}

std::string Signal::to_json() const {
  types::JsonText out;
  write(out);
  return out.take();
}

std::string signals_to_json(std::span<const Signal> signals) {
  types::JsonText out;
  out.begin_array();
  for (const auto& signal : signals) {
    signal.write(out);
  }
  out.end_array();
  return out.take();
}

}  // namespace kestrune::aggregate
