/*
 * Turns one metrics record into the result item of a coin: JSON flags and metrics, a report with a
 * table, and a summary in prose. build_analysis_item calls the two text builders, and all three
 * take their flags from build_flags on the same record. The summary passes its flags through
 * spoken_text, while the report keeps the shorthand. truncate_text bounds both texts last,
 * counting characters and not bytes.
 */
#include "tools/coin_report.hpp"

#include <cmath>
#include <optional>

#include <boost/json/array.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tools/coin_flags.hpp"
#include "tools/jsfmt.hpp"
#include "types/white_space.hpp"

namespace kestrune::tools {
namespace {

using Number = CoinMetrics::Number;

constexpr std::size_t summary_max_chars = 900;
constexpr std::size_t report_max_chars = 3500;
constexpr std::string_view unknown_value = "N/A";

bool known(const Number& value) {
  return value && !std::isnan(*value);
}

// The value with its decimals and unit, or "N/A".
std::string fixed_with(const Number& value, int decimals, std::string_view unit) {
  return known(value) ? fmt::format("{}{}", to_fixed_text(*value, decimals), unit) : std::string(unknown_value);
}

// In UTF-8 every byte after the first of a character has the top bits 10, so skipping those bytes
// counts characters.
bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte length of the first `chars` characters, or none when the text has no more than that.
std::optional<std::size_t> prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_continuation(text[at])) {
      continue;
    }
    // This is the first byte of the character after the wanted ones, so a cut here never splits a
    // character. For "aé€" and 2 characters the result is 3: one byte for "a" and two for "é".
    if (seen == chars) {
      return at;
    }
    ++seen;
  }
  return std::nullopt;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at every position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string ath_text(const CoinMetrics& r) {
  if (!r.ath) {
    return std::string(unknown_value);
  }
  auto text = price_text(r.ath);
  if (r.ath_change_pct) {
    text += fmt::format(" ({})", signed_pct_text(r.ath_change_pct, 2));
  }
  return text;
}

}  // namespace

std::vector<ReportRow> report_metric_rows(const CoinMetrics& record) {
  const auto& r = record;
  auto global = ratio_x_text(r.global_long_short_ratio);
  if (r.ratio_extreme) {
    global += fmt::format(" (24h {})", *r.ratio_extreme);
  }
  auto spike = ratio_x_text(r.volume_24h_median_ratio);
  // Comparing the optional with true treats an unset flag like a false one. The divergence row
  // below does the same and reads "No" in both cases.
  if (r.volume_spike_flag == true) {
    spike += " (spike)";
  }
  return {
      {"Market cap", compact_usd_text(r.market_cap)},
      {"FDV", compact_usd_text(r.fdv)},
      {"FDV / MCap", fixed_with(r.fdv_mcap_ratio, 2, "x")},
      {"Circ. supply % of max", fixed_with(r.circulating_pct_of_max, 1, "%")},
      {"Open interest (USD)", compact_usd_text(r.open_interest_usd)},
      {"OI / MCap", fixed_with(r.oi_market_cap_ratio, 2, "%")},
      {"OI change 24h", signed_pct_text(r.oi_change_pct_24h, 2)},
      {"Futures / spot volume", fixed_with(r.futures_spot_volume_ratio, 2, "x")},
      {fmt::format("Weekly volume median (daily, {}d)", weekly_median_days), compact_usd_text(r.weekly_volume_median_usd)},
      {"24h volume / weekly median", spike},
      {"Funding rate (8h)", signed_pct_text(r.funding_rate_8h, 4)},
      {"Funding annualized", signed_pct_text(r.annualized_funding_cost_pct, 1)},
      {"Funding avg (7d)", signed_pct_text(r.funding_avg_7d_pct, 4)},
      {"Basis (mark vs index)", signed_pct_text(r.basis_pct, 3)},
      {"Global long/short", global},
      {"Top trader L/S (position)", ratio_x_text(r.top_trader_position_ratio)},
      {"Top trader L/S (account)", ratio_x_text(r.top_trader_account_ratio)},
      {"Taker buy/sell", ratio_x_text(r.taker_buy_sell_ratio)},
      {"Crowd / smart-money divergence", r.divergence_flag == true ? "YES — retail short, top traders long" : "No"},
      {"RSI (14, 1h)", fixed_with(r.rsi_14, 1, "")},
      {"Realized vol 24h", fixed_with(r.realized_vol_24h_pct, 2, "%")},
      {"ATH", ath_text(r)},
  };
}

// Replacement works on plain substrings and respects case. "Funding 0.05% / 8h — OI high" becomes
// "Funding 0.05% per 8 hours, open interest high".
std::string spoken_text(std::string_view text) {
  std::string spoken(text);
  replace_all(spoken, " — ", ", ");
  replace_all(spoken, " / 8h", " per 8 hours");
  replace_all(spoken, "RSI(14, 1h)", "hourly RSI");
  replace_all(spoken, "OI", "open interest");
  // Copies word by word with one space between, which also drops leading and trailing spaces and
  // line breaks.
  std::string joined;
  std::size_t at = 0;
  while (at < spoken.size()) {
    while (at < spoken.size() && is_ascii_space(spoken[at])) {
      ++at;
    }
    const auto start = at;
    while (at < spoken.size() && !is_ascii_space(spoken[at])) {
      ++at;
    }
    if (at > start) {
      if (!joined.empty()) {
        joined.push_back(' ');
      }
      joined.append(spoken, start, at - start);
    }
  }
  return joined;
}

std::string truncate_text(std::string_view text, std::size_t max_chars, bool sentence_mode) {
  // A limit of 0 means no limit. A text of exactly max_chars characters is returned whole.
  if (max_chars == 0 || !prefix_bytes(text, max_chars)) {
    return std::string(text);
  }
  // One character is left free for the "…". The prefix exists because the text was just found to
  // be longer than max_chars.
  auto kept = text.substr(0, *prefix_bytes(text, max_chars - 1));
  const auto sentence_end = sentence_mode ? kept.rfind(". ") : std::string_view::npos;
  if (sentence_end != std::string_view::npos) {
    // The + 1 keeps the full stop: "Up 5%. Funding is hi" becomes "Up 5%." before the mark is
    // added. Without a sentence end the last space decides, and without a space the cut stays
    // where the limit put it.
    kept = kept.substr(0, sentence_end + 1);
  } else if (const auto space = kept.rfind(' '); space != std::string_view::npos) {
    kept = kept.substr(0, space);
  }
  // Only the end is trimmed: the offset of the trimmed view plus its size gives the new length, so
  // leading white space stays.
  const auto trimmed = types::trim_white_space(kept);
  kept = kept.substr(0, static_cast<std::size_t>(trimmed.data() - kept.data()) + trimmed.size());
  return fmt::format("{}…", kept);
}

std::string coin_summary_text(const CoinMetrics& record) {
  const auto& r = record;
  auto text = fmt::format("{} ({})", r.ticker, r.symbol);
  text += known(r.price) ? fmt::format(" trades at {}", price_text(r.price)) : " has no price";
  if (known(r.price_change_pct_24h)) {
    text += fmt::format(", {} in 24 hours", signed_pct_text(r.price_change_pct_24h, 2));
  }
  text += ". ";
  if (r.composite_label && r.composite_score) {
    text += fmt::format("Leverage stress score {} out of 100: {}. ", to_fixed_text(*r.composite_score, 0),
                        spoken_text(*r.composite_label));
  }
  // The absence of futures volume is the sign for a missing perpetual; build_analysis_item uses
  // the same test for its "error" member.
  if (!r.futures_volume_usd) {
    text += "No USDT perpetual was found for this ticker. ";
  }
  for (const auto& flag : build_flags(r)) {
    text += spoken_text(flag.text);
    text += ' ';
  }
  // Every sentence was added with a space behind it, so the text is trimmed before its characters
  // are counted.
  return truncate_text(types::trim_white_space(text), summary_max_chars, /*sentence_mode=*/true);
}

std::string coin_report_text(const CoinMetrics& record) {
  const auto& r = record;
  auto text = fmt::format("{} ({})\nPrice: {}   24h: {}\n", r.ticker, r.symbol, price_text(r.price),
                          signed_pct_text(r.price_change_pct_24h, 2));
  if (r.composite_label && r.composite_score) {
    text += fmt::format("Stress score: {}/100 ({})\n", to_fixed_text(*r.composite_score, 0), *r.composite_label);
  }
  text += "\nFlags:\n";
  std::size_t position = 0;
  for (const auto& flag : build_flags(r)) {
    text += fmt::format("{}. {}\n", ++position, flag.text);
  }
  text += "\nMetrics:\n";
  for (const auto& row : report_metric_rows(r)) {
    text += fmt::format("{}: {}\n", row.label, row.value);
  }
  if (!r.warnings.empty()) {
    text += fmt::format("\nSome fields unavailable: {}\n", fmt::join(r.warnings, "; "));
  }
  // The cut takes from the end, so an overlong report loses the warnings line first and then the
  // last table rows, while the price, score and first flags stay.
  return truncate_text(text, report_max_chars, /*sentence_mode=*/false);
}

boost::json::object build_analysis_item(const CoinMetrics& record) {
  boost::json::array flags;
  for (const auto& flag : build_flags(record)) {
    flags.emplace_back(flag_to_json(flag));
  }
  boost::json::object item;
  // The error is an addition and not a replacement: the item still carries its flags, metrics and
  // texts.
  if (!record.futures_volume_usd) {
    item.emplace("error", "no futures data");
  }
  item.emplace("flags", std::move(flags));
  item.emplace("metrics", metrics_to_json(record));
  item.emplace("report", coin_report_text(record));
  item.emplace("summary", coin_summary_text(record));
  item.emplace("symbol", record.symbol);
  item.emplace("ticker", record.ticker);
  return item;
}

}  // namespace kestrune::tools
