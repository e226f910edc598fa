// Binance USD-M's answers for the tool coins (tool_coins.hpp): their rows in the market-wide lists, and every
// per-symbol read of the move analyzer, the market scan and the coin analysis. Spot lists none of them. The same
// answers serve the replay trainer's coins with --trainer 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "venue_fake.hpp"

namespace kestrune::e2e {

// The served tool coins' rows of the futures exchange information (of the coin `asked`, or all when empty),
// 24-hour tickers and premium index, and of the all-market stream's ticker and mark arrays; each joined with
// commas, empty when none are served.
std::string tool_symbol_infos(std::string_view asked);
std::string tool_ticker_rows(std::int64_t now_ms);
std::string tool_premium_rows(std::int64_t now_ms);
std::string tool_stream_tickers(std::int64_t now_ms);
std::string tool_stream_marks(std::int64_t now_ms);

// The answer of a per-symbol ask for a served tool coin; none for other asks.
std::optional<std::string> binance_tools_rest(const RestAsk& ask);

struct TrainerBinanceAnswer {
  int status = 200;
  std::string body;
};

// With the trainer's mode on, Binance as the trainer sees it (trainer_path.hpp): the futures exchange information,
// tickers and premium index of the trainer's coins, and every per-symbol read of theirs on both markets; any other
// symbol is Binance's "Invalid symbol." (HTTP 400). None when the mode is off.
std::optional<TrainerBinanceAnswer> binance_trainer_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
