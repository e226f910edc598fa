#include "control_routes.hpp"

#include <charconv>
#include <optional>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "binance_market_fake.hpp"
#include "trainer_rest.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;

std::optional<types::VenueId> venue_named(std::string_view name) {
  for (const auto venue : types::all_venues) {
    if (types::venue_name(venue) == name) {
      return venue;
    }
  }
  return std::nullopt;
}

std::string query_param(const net::ServerRequest& request, std::string_view name) {
  const auto target = boost::urls::parse_origin_form(request.target);
  if (!target) {
    return {};
  }
  const auto found = target->params().find(name);
  return found == target->params().end() ? std::string() : std::string((*found).value);
}

std::string venue_param(const net::ServerRequest& request) { return query_param(request, "venue"); }

net::ServerResponse text_response(int status, std::string body) {
  return {status, {{"content-type", "text/plain"}}, std::move(body)};
}

using Fault = void (StreamBook::*)(types::VenueId);

net::HttpHandler fault_handler(StreamBook& book, Fault fault) {
  return [&book, fault](net::ServerRequest request) -> asio::awaitable<net::ServerResponse> {
    if (request.method != "POST") {
      co_return text_response(405, "faults are POSTed");
    }
    const auto name = venue_param(request);
    const auto venue = venue_named(name);
    if (!venue) {
      co_return text_response(400, fmt::format("unknown venue '{}' (expected binance, bybit, okx, bitget, gate, mexc, "
                                               "htx or kucoin)",
                                               name));
    }
    (book.*fault)(*venue);
    co_return text_response(200, "ok");
  };
}

// ?mode=rate_limit (429), server_error (503) or answer.
net::HttpHandler coingecko_fault_handler(StreamBook& book) {
  return [&book](net::ServerRequest request) -> asio::awaitable<net::ServerResponse> {
    if (request.method != "POST") {
      co_return text_response(405, "faults are POSTed");
    }
    const auto mode = query_param(request, "mode");
    if (mode == "rate_limit") {
      book.set_coingecko_failure(429);
    } else if (mode == "server_error") {
      book.set_coingecko_failure(503);
    } else if (mode == "answer") {
      book.set_coingecko_failure(std::nullopt);
    } else {
      co_return text_response(400, fmt::format("unknown mode '{}' (expected rate_limit, server_error or answer)", mode));
    }
    co_return text_response(200, "ok");
  };
}

// ?ms=N: each of the trainer's kline answers waits N ms first (0: none).
net::HttpHandler trainer_slow_handler() {
  return [](net::ServerRequest request) -> asio::awaitable<net::ServerResponse> {
    if (request.method != "POST") {
      co_return text_response(405, "switches are POSTed");
    }
    const auto text = query_param(request, "ms");
    std::int64_t ms = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 0) {
      co_return text_response(400, fmt::format("ms must be a whole number of milliseconds, not '{}'", text));
    }
    set_trainer_slow(std::chrono::milliseconds(ms));
    co_return text_response(200, "ok");
  };
}

}  // namespace

net::HttpRouter control_router(StreamBook& book) {
  net::HttpRouter router;
  router.route("/fault/drop", fault_handler(book, &StreamBook::request_drop));
  router.route("/fault/rate_limit", fault_handler(book, &StreamBook::request_rate_limit));
  router.route("/fault/malformed", fault_handler(book, &StreamBook::request_malformed));
  router.route("/fault/gap", fault_handler(book, &StreamBook::request_gap));
  router.route("/fault/depth_gap", fault_handler(book, &StreamBook::request_depth_gap));
  router.route("/fault/rest_hang", fault_handler(book, &StreamBook::request_rest_hang));
  router.route("/fault/rest_answer", fault_handler(book, &StreamBook::request_rest_answer));
  router.route("/fault/silent", fault_handler(book, &StreamBook::request_silent));
  router.route("/fault/speak", fault_handler(book, &StreamBook::request_speak));
  router.route("/fault/refuse", fault_handler(book, &StreamBook::request_refuse));
  router.route("/fault/accept", fault_handler(book, &StreamBook::request_accept));
  router.route("/fault/coingecko", coingecko_fault_handler(book));
  router.route("/fault/market_stream", market_stream_mode_handler());
  router.route("/fault/flush_klines", flush_klines_mode_handler());
  router.route("/trainer/slow", trainer_slow_handler());
  router.route("/trainer", [](net::ServerRequest) -> asio::awaitable<net::ServerResponse> {
    co_return net::ServerResponse{200, {{"content-type", "application/json"}}, trainer_stats_json()};
  });
  router.route("/stats", [&book](net::ServerRequest) -> asio::awaitable<net::ServerResponse> {
    co_return net::ServerResponse{200, {{"content-type", "application/json"}}, book.stats_json()};
  });
  return router;
}

}  // namespace kestrune::e2e
