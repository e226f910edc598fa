/*
 * Writes trades to a file as JSON lines. TradeLog::open makes the log that owns the file
 * descriptor, append turns a batch into one buffer through sent_trade_line and writes it, and the
 * destructor closes the file.
 */
#include "trade_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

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
      .key("time_ms").i64(trade.time_ms);
  // The key is left out for a streamed trade, so a reader takes its absence as false.
  if (trade.gap) {
    json.key("gap").boolean(true);
  }
  json.end_object();
  return json.take();
}

std::expected<TradeLog, std::string> TradeLog::open(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return std::unexpected(fmt::format("cannot open '{}': {}", file.string(), std::strerror(errno)));
  }
  return TradeLog(fd);
}

TradeLog::~TradeLog() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// The source gives up its descriptor, so its destructor skips the close and the file stays open
// for the new owner.
TradeLog::TradeLog(TradeLog&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

void TradeLog::append(std::span<const SentTrade> trades) {
  std::string lines;
  for (const auto& trade : trades) {
    lines += sent_trade_line(trade);
    lines += '\n';
  }
  // O_APPEND: each write lands whole at the end, whatever the other threads append meanwhile.
  std::string_view left = lines;
  // A short write goes round again with the rest; an empty batch writes nothing.
  while (!left.empty()) {
    const auto written = ::write(fd_, left.data(), left.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as a failure too, or the loop could spin forever. The loss is reported on stderr
    // and the caller goes on without an error.
    if (written <= 0) {
      fmt::print(stderr, "fake exchanges: the trade log lost {} bytes: {}\n", left.size(),
                 written < 0 ? std::strerror(errno) : "nothing written");
      return;
    }
    left.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace kestrune::e2e
