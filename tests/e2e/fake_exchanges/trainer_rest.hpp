// The replay trainer's requests with --trainer 1, known by the user agent its Binance, Bitunix and CoinGecko
// clients send ("…-trainer/…"): answered from the trainer's path (trainer_path.hpp) on every host of theirs and
// counted per host, while every other client of the program keeps the usual fakes. A slow switch holds each kline
// answer back for a while, so a test can act while a download is in flight.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"

namespace kestrune::e2e {

// The trainer's answer to the request, after the slow switch's wait; none when the mode is off or the request is
// not the trainer's.
boost::asio::awaitable<std::optional<net::ServerResponse>> answer_trainer(const net::ServerRequest& request,
                                                                          std::string_view host);

// Forgets the counts and turns the slow switch off: a new run of the fakes.
void reset_trainer_traffic();

// Each kline answer waits this long first; 0 turns it off.
void set_trainer_slow(std::chrono::milliseconds wait);

// {"day0_ms":…,"listing_ms":…,"slow_ms":…,"requests":{"fapi.binance.com":n,…}} with every host asked so far.
std::string trainer_stats_json();

}  // namespace kestrune::e2e
