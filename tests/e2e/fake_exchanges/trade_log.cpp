#include "trade_log.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::e2e {

std::string sent_trade_line(const SentTrade& trade) {
  types::JsonText json;
  json.begin_object()
      .key("venue").str(types::venue_name(trade.key.venue))
      .key("market").str(types::market_text(trade.key.spot))
      .key("symbol").str(trade.key.symbol)
      .key("id").str(trade.id)
      .key("price").f64(trade.price)
      .key("qty").f64(trade.qty)
      .key("is_buyer_maker").boolean(trade.buyer_maker)
      .key("time_ms").i64(trade.time_ms)
      .end_object();
  return json.take();
}

std::expected<TradeLog, std::string> TradeLog::open(const std::filesystem::path& file) {
  std::FILE* handle = std::fopen(file.c_str(), "w");
  if (handle == nullptr) {
    return std::unexpected(fmt::format("cannot open '{}': {}", file.string(), std::strerror(errno)));
  }
  return TradeLog(handle);
}

void TradeLog::append(const SentTrade& trade) {
  const auto line = sent_trade_line(trade) + "\n";
  std::lock_guard lock(*mutex_);
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace kestrune::e2e
