/*
 * Picks the answer to a REST request by its host: the trainer is asked first, then CoinGecko, the
 * project site, the news services, the Ethereum nodes and DefiLlama, and last the venues. A
 * venue's request passes through its faults in the shared StreamBook, first a hang and then a rate
 * limit, before the venue's own functions see it. Those get a RestAsk, with the trade history
 * attached when the path needs one. What no fake knows is reported on stderr and still answered
 * with 200.
 */
#include "rest_answers.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "coingecko_fake.hpp"
#include "evm_chain_fake.hpp"
#include "defillama_fake.hpp"
#include "fake_hosts.hpp"
#include "news_fake.hpp"
#include "project_site_fake.hpp"
#include "trainer_rest.hpp"
#include "net/use_tuple.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// Hosts outside the venues, CoinGecko, DefiLlama's datasets, Ethereum's nodes and the news services answer
// lists of nothing.
constexpr std::string_view outside_answer = "[]";
constexpr std::string_view retry_after_seconds = "1";
// How often a hanging request looks at the flag again, and so about how late it may answer once
// the venue's REST is released.
constexpr std::chrono::milliseconds hang_poll{20};

const VenueFake* venue_of_host(std::string_view host) {
  for (const auto* venue : venue_fakes()) {
    for (const auto rest_host : venue->rest_hosts) {
      if (rest_host == host) {
        return venue;
      }
    }
  }
  return nullptr;
}

// The request is counted before the failure is looked up, so /stats also includes the requests
// that were refused.
net::ServerResponse coingecko_response(const net::ServerRequest& request, StreamBook& book) {
  book.note_coingecko_request();
  if (const auto status = book.coingecko_failure()) {
    auto response = json_response(*status, R"({"status":{"error_code":)" + std::to_string(*status) + "}}");
    // Only a 429 names a time to retry; a 503 leaves the wait to the client.
    if (*status == 429) {
      response.headers.emplace_back("retry-after", retry_after_seconds);
    }
    return response;
  }
  if (auto answer = coingecko_rest(rest_ask(request, coingecko_host))) {
    return json_response(answer->status, std::move(answer->body));
  }
  fmt::print(stderr, "fake exchanges: no fake answer for {} {}{}\n", request.method, coingecko_host, request.target);
  return json_response(200, std::string(outside_answer));
}

}  // namespace

// `request` is taken by value because the coroutine may suspend and needs it afterwards. `book` is
// a reference and must outlive each answer still waiting.
boost::asio::awaitable<net::ServerResponse> answer_rest(net::ServerRequest request, StreamBook& book,
                                                        std::int64_t oi_stale_ms) {
  const auto host = std::string(host_name(request.header("host").value_or("")));
  if (auto trainer = co_await answer_trainer(request, host)) {
    co_return std::move(*trainer);
  }
  if (host == coingecko_host) {
    co_return coingecko_response(request, book);
  }
  if (auto page = project_site_answer(host, request.path)) {
    co_return std::move(*page);
  }
  if (auto news = news_rest(request, host)) {
    co_return std::move(*news);
  }
  if (is_evm_node_host(host)) {
    const auto ask = rest_ask(request, host);
    auto answer = evm_node_answer(request.body, ask.now_ms);
    co_return answer ? json_response(200, std::move(*answer)) : json_response(400, R"({"error":"no JSON-RPC call"})");
  }
  // A path that defillama_rest() does not know falls through to the venue lookup, where a host of
  // no venue is logged and answered with an empty list.
  if (host == defillama_datasets_host) {
    if (auto body = defillama_rest(rest_ask(request, host))) {
      co_return json_response(200, std::move(*body));
    }
  }
  const auto* venue = venue_of_host(host);
  if (venue == nullptr) {
    fmt::print(stderr, "fake exchanges: no fake answer for {} {}{}\n", request.method, host, request.target);
    co_return json_response(200, std::string(outside_answer));
  }
  // Counted on arrival, before the faults, so requests that hang or are refused show up in /stats
  // too.
  book.note_rest_request(venue->venue);
  if (request.path.starts_with("/futures/data/")) {
    book.note_futures_data_request();
  }
  // Waits on a timer, so the thread stays free for other connections, and the book's lock is held
  // only while the flag is read. The rate limit comes after the loop, so one requested during the
  // hang still hits this request.
  while (book.rest_hangs(venue->venue)) {
    boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, hang_poll);
    (void)co_await wait.async_wait(net::use_tuple);
  }
  if (const auto status = book.take_rate_limit(venue->venue)) {
    auto response = json_response(*status, R"({"code":-1003,"msg":"Too many requests."})");
    response.headers.emplace_back("retry-after", retry_after_seconds);
    co_return response;
  }
  // Made after the hang, so now_ms is the time of the answer and not of the arrival.
  auto ask = rest_ask(request, host);
  ask.oi_stale_ms = oi_stale_ms;
  if (auto stream = venue->history_stream != nullptr ? venue->history_stream(ask) : std::nullopt) {
    // Must be read before the stream is moved into the history on the next line.
    const auto contract = venue->contract_size(stream->spot, stream->symbol);
    ask.history = TradeHistory(book, venue->venue, std::move(*stream), contract);
  }
  if (auto body = venue->rest(ask)) {
    co_return json_response(200, std::move(*body));
  }
  fmt::print(stderr, "fake exchanges: no fake answer for {} {}{}\n", request.method, host, request.target);
  co_return json_response(200, std::string(venue->unknown_rest));
}

// A target that does not parse leaves the query empty instead of failing. When a key is repeated
// the last value wins: "limit=5&limit=9" gives 9.
RestAsk rest_ask(const net::ServerRequest& request, std::string_view host) {
  RestAsk ask{.method = request.method,
              .host = std::string(host),
              .path = request.path,
              .query = {},
              .now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count()};
  if (const auto target = boost::urls::parse_origin_form(request.target)) {
    for (const auto& param : target->params()) {
      ask.query.insert_or_assign(param.key, param.value);
    }
  }
  return ask;
}

net::ServerResponse json_response(int status, std::string body) {
  return {status, {{"content-type", "application/json"}}, std::move(body)};
}

}  // namespace kestrune::e2e
