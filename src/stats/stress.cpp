/*
 * Derives the stress score and the written notes from one MetricValues. For the score,
 * stress_components turns each measure it can form into 0 to 100 with a weight, and stress_json
 * averages them through stress_total and names the result through stress_label. The notes take a
 * separate path: stress_notes tests the raw values against its own limits and notes_json writes
 * them out. A metric that is missing drops out of the score instead of counting as calm.
 */
#include "stats/stress.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kestrune::stats {
namespace {

constexpr double ln_2 = 0.6931471805599453;
// This limit and the note limits below are exclusive: a value exactly on its limit raises no note.
constexpr double price_note_min_pct = 0.5;
constexpr double oi_note_min_pct = 1;
constexpr double basis_note_min_pct = 0.05;
constexpr double funding_note_min_annual_pct = 30;
constexpr double rsi_overbought = 70;
constexpr double rsi_oversold = 30;
constexpr double divergence_note_min = 0.15;
constexpr double volume_note_min_ratio = 1.8;

// The bands are tested from the first on and each bound is exclusive, so they must stay in rising
// order. 24 is Calm, 25 is Normal, and 80 or more passes them all and becomes Extreme.
struct LabelBand {
  double below;
  std::string_view label;
};
constexpr LabelBand label_bands[] = {{25, "Calm"}, {45, "Normal"}, {65, "Elevated"}, {80, "Stressed"}};

void price_oi_note(std::vector<Note>& notes, const MetricValues& values) {
  if (!values.chg24 || !values.oi_chg) {
    return;
  }
  const double price = *values.chg24;
  const double oi = *values.oi_chg;
  // Written as a negated test so that NaN, which fails every comparison, returns here too instead
  // of reaching the last branch.
  if (!(std::abs(price) > price_note_min_pct && std::abs(oi) > oi_note_min_pct)) {
    return;
  }
  // Neither value can be 0 from here on, so the two signs give exactly four cases.
  if (price > 0 && oi > 0) {
    push_note(notes, "bull",
              fmt::format("Price {:+.1f}% with OI {:+.1f}%: new longs are entering — trend backed by fresh positioning.",
                          price, oi));
  } else if (oi > 0) {
    push_note(notes, "bear",
              fmt::format("Price {:+.1f}% with OI {:+.1f}%: new shorts / trapped longs — pressure building.", price, oi));
  } else if (price > 0) {
    push_note(notes, "warn",
              fmt::format("Price {:+.1f}% while OI {:+.1f}%: rally looks like short covering rather than new demand.",
                          price, oi));
  } else {
    push_note(notes, "warn",
              fmt::format("Price {:+.1f}% and OI {:+.1f}%: deleveraging / long liquidation, positioning is being "
                          "cleared.",
                          price, oi));
  }
}

}  // namespace

// The measure is a fraction of the level that counts as full stress: 0.4 scores 40, and 1 or more
// scores 100.
void stress_component(std::vector<StressComponent>& list, std::string_view name, double weight, Metric measure,
                      std::string_view desc) {
  // Leaving the component out also takes its weight out of the average.
  if (!measure) {
    return;
  }
  // clamp would hand NaN through unchanged and spoil the total, so it is turned into 0 first.
  const double held = std::isnan(*measure) ? 0 : std::clamp(*measure, 0.0, 1.0);
  list.push_back({name, weight, std::round(held * 100), desc});
}

double stress_total(const std::vector<StressComponent>& list) {
  double weighted = 0;
  double weights = 0;
  for (const auto& component : list) {
    weighted += component.weight * component.score;
    weights += component.weight;
  }
  // Divides by the weights that are present: 40 at weight 2 and 100 at weight 1 give 180 / 3 = 60.
  // An empty list gives 0, which stress_label calls Calm.
  return weights > 0 ? std::round(weighted / weights) : 0;
}

std::string_view stress_label(double total) {
  for (const auto& band : label_bands) {
    if (total < band.below) {
      return band.label;
    }
  }
  return "Extreme";
}

void push_note(std::vector<Note>& list, std::string_view tone, std::string text) {
  list.push_back({tone, std::move(text)});
}

std::vector<StressComponent> stress_components(const MetricValues& values) {
  std::vector<StressComponent> list;
  // The sign is dropped, so either side paying counts alike. 0.01 % every 8 hours is 10.95 % a
  // year, a measure of 0.1095 and a score of 11.
  stress_component(list, "Funding extremity", 2,
                   values.funding8 ? Metric(std::abs(annualised_funding(*values.funding8, values.funding_hours)) / 100)
                                   : std::nullopt,
                   "|annualised funding| vs 100%");
  // The market cap is a divisor and must be above 0. A TradFi symbol has none, so this component
  // drops out for it.
  const bool leverage = values.mcap && *values.mcap > 0 && values.oi && *values.oi > 0;
  // Multiplying by 0.125 divides by 8: open interest at 4 % of market cap scores 50.
  stress_component(list, "Leverage (OI/MCap)", 2,
                   leverage ? Metric(*values.oi / *values.mcap * 100 * 0.125) : std::nullopt,
                   "OI as % of market cap vs 8%");
  // A fall counts as much as a rise: -10 % scores 50.
  stress_component(list, "OI momentum", 1.5,
                   values.oi_chg ? Metric(std::abs(*values.oi_chg) / 20) : std::nullopt, "|24h OI change| vs 20%");
  stress_component(list, "Basis dislocation", 1, values.basis ? Metric(std::abs(*values.basis) * 2) : std::nullopt,
                   "|mark-index| vs 0.5%");
  const bool crowding = values.global_ls && *values.global_ls > 0;
  // The logarithm treats both sides alike: ratios of 2 and 0.5 both score 100, and 1 scores 0.
  stress_component(list, "Crowding (L/S)", 1.5,
                   crowding ? Metric(std::abs(std::log(*values.global_ls)) / ln_2) : std::nullopt,
                   "|ln(global L/S)| vs ln 2");
  const bool volume = values.fut_vol && values.wk_med && *values.wk_med > 0;
  // Volume at the median scores 0 and three times the median scores 100; below the median the
  // measure is negative and is held at 0.
  stress_component(list, "Volume spike", 1,
                   volume ? Metric((*values.fut_vol / *values.wk_med - 1) * 0.5) : std::nullopt,
                   "24h volume vs weekly median");
  // 50 scores 0, while 25 and 75 both score 100.
  stress_component(list, "RSI extremity", 1, values.rsi ? Metric(std::abs(*values.rsi - 50) / 25) : std::nullopt,
                   "distance from 50 vs 25");
  return list;
}

std::vector<Note> stress_notes(const MetricValues& values) {
  // The notes keep the order of the tests below, and several can apply at once.
  std::vector<Note> notes;
  price_oi_note(notes, values);
  if (values.basis && std::abs(*values.basis) > basis_note_min_pct) {
    const bool premium = *values.basis > 0;
    // The wording carries the direction, so the number is printed without its sign.
    push_note(notes, premium ? "bull" : "bear",
              fmt::format("Perp trades at a {} of {:.3f}% to index ({}).", premium ? "premium" : "discount",
                          std::abs(*values.basis), premium ? "leveraged longs paying up" : "shorts dominating"));
  }
  // Compared as a yearly figure so that one limit fits every interval: at 8 hours it takes more
  // than about 0.0274 % a settlement, at 4 hours about half that.
  const auto annual = values.funding8 ? Metric(annualised_funding(*values.funding8, values.funding_hours)) : std::nullopt;
  if (annual && std::abs(*annual) > funding_note_min_annual_pct) {
    const double rate = *values.funding8;
    push_note(notes, "warn",
              fmt::format("Funding {:+.4f}%/{:g}h ({:+.0f}% annualised): {} are crowded and paying.", rate,
                          values.funding_hours, *annual, rate > 0 ? "longs" : "shorts"));
  }
  if (values.rsi && *values.rsi > rsi_overbought) {
    push_note(notes, "warn", fmt::format("RSI(14,1h) {:.0f}: overbought.", *values.rsi));
  } else if (values.rsi && *values.rsi < rsi_oversold) {
    push_note(notes, "warn", fmt::format("RSI(14,1h) {:.0f}: oversold.", *values.rsi));
  }
  if (values.global_ls && values.top_pos_ls && *values.global_ls > 0 && *values.top_pos_ls > 0) {
    // Positive when the global ratio is the higher one. The limit of 0.15 is passed once the
    // ratios differ by a factor of about 1.16.
    const double divergence = std::log(*values.global_ls / *values.top_pos_ls);
    if (std::abs(divergence) > divergence_note_min) {
      push_note(notes, "warn",
                fmt::format("Crowd vs smart money diverge: retail L/S {:.2f} vs top-trader position L/S {:.2f} — {}.",
                            *values.global_ls, *values.top_pos_ls,
                            divergence > 0 ? "crowd is more long than the big accounts"
                                           : "crowd is more short than the big accounts"));
    }
  }
  // The median may be present and still 0, so it is checked before the division.
  if (values.fut_vol && values.wk_med && *values.wk_med > 0) {
    const double ratio = *values.fut_vol / *values.wk_med;
    if (ratio > volume_note_min_ratio) {
      push_note(notes, "warn",
                fmt::format("24h futures volume is {:.1f}× the weekly median — unusual activity.", ratio));
    }
  }
  // Must come after all the tests; it ensures that the list is never empty.
  if (notes.empty()) {
    push_note(notes, "", "No notable imbalances in derivatives positioning right now.");
  }
  return notes;
}

boost::json::object stress_json(const std::vector<StressComponent>& components) {
  boost::json::array list;
  for (const auto& component : components) {
    list.push_back(boost::json::object{{"desc", component.desc},
                                       {"name", component.name},
                                       {"score", component.score},
                                       {"weight", component.weight}});
  }
  // Taken from the same rounded scores that are written out, so the total can be worked out again
  // from the listed components.
  const double total = stress_total(components);
  return {{"components", std::move(list)}, {"label", stress_label(total)}, {"score", total}};
}

boost::json::array notes_json(const std::vector<Note>& notes) {
  boost::json::array list;
  for (const auto& note : notes) {
    list.push_back(boost::json::object{{"text", note.text}, {"tone", note.tone}});
  }
  return list;
}

}  // namespace kestrune::stats
