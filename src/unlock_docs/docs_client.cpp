/*
 * Fetches project pages, PDFs, robots files and CoinGecko answers for the finder, and turns each
 * failure into an error text. Pages and robots files go through one guarded GET that checks every
 * hop of a redirect chain, while CoinGecko requests take their own way, limited to the API's base
 * address and without redirects. Bodies used as text are first repaired to valid UTF-8. The
 * request methods are coroutines that use the client's members after waiting, so the client must
 * stay alive until they finish.
 */
#include "unlock_docs/docs_client.hpp"

#include <array>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/ascii.hpp"
#include "net/redirect_walk.hpp"
#include "net/runtime/clock.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "types/utf8.hpp"
#include "unlock_docs/site_lists.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

constexpr std::string_view page_accept = "text/html,application/pdf;q=0.9,*/*;q=0.5";
constexpr int coingecko_attempts = 3;
// The wait grows by the step below with each attempt: 65 + 0, 65 + 30 and 65 + 60 seconds, 285 in
// all before the request is given up.
constexpr auto first_429_wait = std::chrono::seconds(65);
constexpr auto later_429_step = std::chrono::seconds(30);

bool success(int status) { return status >= 200 && status <= 299; }

std::string status_text(const net::HttpResponse& response) {
  return fmt::format("HTTP {} {}", response.status, response.reason);
}

// The content type when it is plain visible ASCII, lower-cased; else empty.
std::string content_type(const net::HttpResponse& response) {
  const auto value = response.header("content-type");
  if (!value) {
    return {};
  }
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab is allowed besides visible characters and the space. With any other byte the type
    // counts as not given, and fetch_doc_page then takes the body as text unless it begins like a
    // PDF.
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) {
      return {};
    }
  }
  return net::lower_ascii(*value);
}

bool has_part(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

Pause runtime_pause() {
  return [](std::chrono::milliseconds duration) { return net::sleep(duration); };
}

// Each bad byte is replaced by itself, so two in a row give two replacement characters. A
// replacement takes three bytes, so the result can be longer than the input and the reserved size
// is only a first guess.
std::string repaired_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto length = static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : types::utf8_sequence_length(bytes, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  return out;
}

// The outer optional tells whether the origin was asked already, the inner one whether it had a
// robots text. Callers must keep the two apart, or sites without rules would be asked again for
// each page.
std::optional<std::optional<std::string>> RobotsCache::find(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  const auto found = texts_.find(origin);
  if (found == texts_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void RobotsCache::insert(const std::string& origin, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  // emplace keeps an entry that is already there, so the first answer for an origin stands for the
  // rest of the run.
  texts_.emplace(origin, std::move(text));
}

DocsClient::DocsClient(net::HttpClient client, DocsClientSettings settings, Pause pause, std::string coingecko_base)
    : client_(std::move(client)),
      settings_(settings),
      pause_(std::move(pause)),
      coingecko_base_(std::move(coingecko_base)) {}

// Shared path for pages and robots files; they differ only in headers and body limit. The
// arguments are taken by value so that they live in the coroutine while it waits.
asio::awaitable<std::expected<DocsClient::Fetched, std::string>> DocsClient::guarded_get(
    std::string address, std::vector<std::pair<std::string, std::string>> headers, std::size_t max_body_bytes) {
  // A named request: g++ 12 mishandles an aggregate temporary in an awaited call's arguments.
  net::HttpRequest request{.url = std::move(address),
                           .headers = std::move(headers),
                           .timeout = settings_.timeout,
                           .max_body_bytes = max_body_bytes,
                           .public_peers_only = true};
  // Every hop, the first one included, is held to the web schemes and kept off the data providers.
  auto followed = co_await net::get_following_redirects(
      client_, std::move(request), settings_.max_redirects, [](const net::WebUrl& hop) -> std::optional<std::string> {
        if (hop.scheme != "http" && hop.scheme != "https") {
          return fmt::format("refused to fetch '{}': only http and https", hop.href);
        }
        if (is_data_provider(hop.host)) {
          return fmt::format("refused to fetch '{}': a third-party data provider", hop.href);
        }
        return std::nullopt;
      });
  if (!followed) {
    co_return std::unexpected(std::move(followed.error()));
  }
  co_return Fetched{std::move(followed->response), std::move(followed->final_address)};
}

asio::awaitable<std::expected<FetchedDoc, std::string>> DocsClient::fetch_doc_page(std::string address) {
  // Built before the await: g++ 12 cannot keep an initializer list alive across one.
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("Accept", page_accept);
  auto fetched = co_await guarded_get(std::move(address), std::move(headers), settings_.max_body_bytes);
  if (!fetched) {
    // The HTTP client's own wording for an oversized body is replaced by the finder's short text;
    // other errors pass through unchanged.
    co_return std::unexpected(fetched.error() == net::response_too_large_text ? std::string(too_big_text)
                                                                              : std::move(fetched.error()));
  }
  const auto& response = fetched->response;
  if (!success(response.status)) {
    co_return std::unexpected(status_text(response));
  }
  const auto type = content_type(response);
  // The body's first bytes count as much as the declared type, so a PDF sent as a general download
  // or even as HTML is still taken as a PDF. This test must come before the text one.
  if (has_part(type, "pdf") || response.body.starts_with("%PDF")) {
    co_return PdfFile{std::move(fetched->final_address), std::move(fetched->response.body)};
  }
  // A missing type is accepted as text. "html" is searched anywhere in the type, so
  // "application/xhtml+xml" passes too, while "application/json" ends as "not a page".
  if (type.empty() || has_part(type, "html") || has_part(type, "text/plain")) {
    co_return TextPage{std::move(fetched->final_address), repaired_utf8(response.body)};
  }
  co_return std::unexpected(fmt::format("not a page ({})", type));
}

asio::awaitable<std::expected<boost::json::value, std::string>> DocsClient::coingecko_get(std::string address) {
  // The slash matters: without it, a longer host name that merely begins with the base would pass.
  if (!address.starts_with(coingecko_base_ + "/")) {
    co_return std::unexpected(fmt::format("refused to ask '{}': not CoinGecko's API", address));
  }
  for (int attempt = 0; attempt < coingecko_attempts; ++attempt) {
    // Built anew in each round because sending moves it away. As redirects are not followed, a 3xx
    // answer ends below as an error with its status.
    net::HttpRequest request{.url = address,
                             .timeout = settings_.timeout,
                             .follow_redirects = false,
                             .max_body_bytes = settings_.max_body_bytes};
    auto response = co_await client_.send(std::move(request));
    if (!response) {
      co_return std::unexpected(std::move(response.error()));
    }
    // Only status 429 is tried again; a failed connection, another status or a body that is not
    // JSON ends the call at once.
    if (response->status == 429) {
      co_await pause(std::chrono::duration_cast<std::chrono::milliseconds>(first_429_wait + attempt * later_429_step));
      continue;
    }
    if (!success(response->status)) {
      co_return std::unexpected("CoinGecko: " + status_text(*response));
    }
    boost::system::error_code error;
    auto value = boost::json::parse(response->body, error);
    if (error) {
      co_return std::unexpected(fmt::format("CoinGecko's answer is not JSON: {}", error.message()));
    }
    co_return value;
  }
  co_return std::unexpected(std::string(too_many_requests_text));
}

asio::awaitable<RobotsRules> DocsClient::robots_rules_for(RobotsCache& cache, const net::WebUrl& address) {
  // The query is part of the path to test, since robots rules can match it: "/docs" with the query
  // "page=2" becomes "/docs?page=2".
  RobotsRules rules{.path = address.query ? address.path + "?" + *address.query : address.path};
  const auto origin = net::url_origin(address);
  if (auto known = cache.find(origin)) {
    rules.text = std::move(*known);
    co_return rules;
  }
  auto fetched = co_await guarded_get(origin + "/robots.txt", {}, settings_.max_robots_bytes);
  // A failed request or a status outside 2xx leaves the text unset, which means no rules. An empty
  // file that was served is a text of length zero instead.
  if (fetched && success(fetched->response.status)) {
    rules.text = repaired_utf8(fetched->response.body);
  }
  // The lack of a robots file is stored as well, so such an origin is not asked again.
  cache.insert(origin, rules.text);
  co_return rules;
}

std::expected<std::shared_ptr<DocsClient>, std::string> docs_http_client() {
  // Set up once, even when several threads make the first call together. The result is kept either
  // way: if creating the HTTP client fails, later calls return the same error.
  static const auto client = []() -> std::expected<std::shared_ptr<DocsClient>, std::string> {
    auto http = net::HttpClient::create({.user_agent = std::string(docs_user_agent)});
    if (!http) {
      return std::unexpected(std::move(http.error()));
    }
    return std::make_shared<DocsClient>(std::move(*http), DocsClientSettings{}, runtime_pause(),
                                        services::coingecko::api_root());
  }();
  return client;
}

}  // namespace kestrune::unlock_docs
