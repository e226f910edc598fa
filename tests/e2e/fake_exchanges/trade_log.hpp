// The record of every trade the fakes actually sent, and of those a gap kept from the streams: one JSON line
// each, written as soon as its frame is sent (or its gap made), so a test reading the file while the fakes
// run sees every trade the program could have received.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "fake_symbols.hpp"

namespace kestrune::e2e {

struct SentTrade {
  StreamKey key;
  std::string id;  // as the frame wrote it
  double price = 0;
  double qty = 0;  // base units, as the program computes them from the frame
  bool buyer_maker = false;
  std::int64_t time_ms = 0;
  bool gap = false;  // made in a gap: never streamed, only in the venue's trade history
};

// {"venue":"bybit","market":"spot","symbol":"BTCUSDT","id":"…","price":60000.5,"qty":0.01,
//  "is_buyer_maker":true,"time_ms":…}, with "gap":true after "time_ms" for a trade made in a gap
std::string sent_trade_line(const SentTrade& trade);

class TradeLog {
public:
  // Starts the file afresh: a new run of the fakes starts every script again.
  static std::expected<TradeLog, std::string> open(const std::filesystem::path& file);
  ~TradeLog();
  TradeLog(TradeLog&& other) noexcept;
  TradeLog& operator=(TradeLog&&) = delete;

  // The trades' lines in one append of the file, which keeps them whole and together beside the appends
  // of other threads without a lock of ours. Thread-safe.
  void append(std::span<const SentTrade> trades);

private:
  explicit TradeLog(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kestrune::e2e
