// Pages the history fakes may be scripted to send, written as the exchanges write them.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "bt/candles.hpp"

namespace kestrune::bt::testing {

// `count` Binance kline rows of `bar_ms` from `first_ms` on, ascending.
inline std::string binance_klines_body(std::int64_t first_ms, std::int64_t count, std::int64_t bar_ms = minute_ms) {
  std::string body = "[";
  for (std::int64_t n = 0; n < count; ++n) {
    const auto t = first_ms + n * bar_ms;
    body += fmt::format(R"({}[{},"100.0","101.0","99.0","100.5","12.5",{},"1250.0",40,"6.0","600.0","0"])",
                        n == 0 ? "" : ",", t, t + bar_ms - 1);
  }
  return body + "]";
}

// A Bitunix kline envelope of `count` minutes from `first_ms` on, newest first as Bitunix sends them.
inline std::string bitunix_klines_body(std::int64_t first_ms, std::int64_t count) {
  std::string data;
  for (std::int64_t n = count - 1; n >= 0; --n) {
    data += fmt::format(R"({}{{"open":100,"high":101,"low":99,"close":100.5,"time":{},"baseVol":"1","quoteVol":"100"}})",
                        data.empty() ? "" : ",", first_ms + n * minute_ms);
  }
  return R"({"code":0,"data":[)" + data + R"(],"msg":"Success"})";
}

}  // namespace kestrune::bt::testing
