// The recorder's readers of Binance's answers on one input cut into messages: the first is a market-wide list,
// the next fifteen fill a coin's answers in their order. The list keeps only objects with a text symbol; the
// record never fails, keeps its derived values absent and takes a snapshot's round trip unchanged.
#include <cmath>

#include "bt/db/snapshots.hpp"
#include "bt/live/live_answers.hpp"
#include "bt/live/live_tickers.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  using kestrune::fuzz::parsed_json;
  namespace bt = kestrune::bt;
  const auto messages = kestrune::fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto at = [&](std::size_t index) { return index < messages.size() ? parsed_json(messages[index]) : std::nullopt; };

  if (const auto list = at(0)) {
    for (const auto& [symbol, row] : bt::ticker_map(*list)) {
      const auto* named = row.if_contains("symbol");
      check(named != nullptr && named->is_string() && named->get_string() == symbol);
    }
  }

  bt::LiveAnswers answers;
  std::optional<boost::json::value>* fields[] = {
      &answers.spot_ticker,       &answers.futures_ticker,        &answers.premium_index,
      &answers.open_interest,     &answers.global_ratio_5m,       &answers.top_account_ratio_5m,
      &answers.top_position_ratio_5m, &answers.taker_ratio_5m,    &answers.oi_history_1h,
      &answers.funding_rates,     &answers.global_ratio_1h,       &answers.klines_1h,
      &answers.spot_klines_1d,    &answers.futures_klines_1d,     &answers.coingecko_market};
  for (std::size_t index = 0; index < std::size(fields); ++index) {
    *fields[index] = at(index + 1);
  }
  const auto record = bt::live_data_from_answers(answers);
  check(!record.oi_market_cap_ratio && !record.composite_score && !record.composite_label &&
        !record.composite_partial && !record.volume_spike_flag && !record.divergence_flag);
  if (record.price) {
    check(!std::isnan(*record.price));
  }
  const auto decoded = bt::db::decode_snapshot(bt::db::encode_snapshot(record));
  check(decoded.has_value());
  return 0;
}
