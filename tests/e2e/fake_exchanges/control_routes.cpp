#include "control_routes.hpp"

#include <optional>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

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

std::string venue_param(const net::ServerRequest& request) {
  const auto target = boost::urls::parse_origin_form(request.target);
  if (!target) {
    return {};
  }
  const auto found = target->params().find("venue");
  return found == target->params().end() ? std::string() : std::string((*found).value);
}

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

}  // namespace

net::HttpRouter control_router(StreamBook& book) {
  net::HttpRouter router;
  router.route("/fault/drop", fault_handler(book, &StreamBook::request_drop));
  router.route("/fault/rate_limit", fault_handler(book, &StreamBook::request_rate_limit));
  router.route("/fault/malformed", fault_handler(book, &StreamBook::request_malformed));
  router.route("/fault/gap", fault_handler(book, &StreamBook::request_gap));
  router.route("/fault/rest_hang", fault_handler(book, &StreamBook::request_rest_hang));
  router.route("/fault/rest_answer", fault_handler(book, &StreamBook::request_rest_answer));
  router.route("/stats", [&book](net::ServerRequest) -> asio::awaitable<net::ServerResponse> {
    co_return net::ServerResponse{200, {{"content-type", "application/json"}}, book.stats_json()};
  });
  return router;
}

}  // namespace kestrune::e2e
