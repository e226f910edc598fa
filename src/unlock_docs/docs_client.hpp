// The finder's access to the outside web: documentation pages and PDFs of a project, CoinGecko's API and the
// sites' robots files, all through the program's one HTTP client with the finder's user agent. Outside of the
// request limiter: the finder paces itself through the pause it is given, which tests replace.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/http_client.hpp"
#include "net/web_url.hpp"

namespace kestrune::unlock_docs {

inline constexpr std::string_view docs_user_agent =
    "Mozilla/5.0 (compatible; Kestrune/1.0; personal unlock calendar)";
inline constexpr std::string_view too_big_text = "too big";
inline constexpr std::string_view too_many_requests_text = "CoinGecko kept saying \"too many requests\"";

// Every pause of a run (between CoinGecko pages, after a page fetch, the 429 waits, the wait for prices).
using Pause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;
// The runtime's sleep.
Pause runtime_pause();

struct DocsClientSettings {
  std::chrono::milliseconds timeout{25000};  // a request as a whole: connect, every redirect, the body
  std::size_t max_redirects = 6;
  std::size_t max_body_bytes = 26214400;
  std::size_t max_robots_bytes = 512 * 1024;
};

struct TextPage {
  std::string final_address;
  std::string text;  // UTF-8, invalid sequences replaced
  bool operator==(const TextPage&) const = default;
};
struct PdfFile {
  std::string final_address;
  std::string bytes;
  bool operator==(const PdfFile&) const = default;
};
using FetchedDoc = std::variant<TextPage, PdfFile>;

// Origin to robots text (none: no rules) for one run; one request per origin, port included.
class RobotsCache {
public:
  std::optional<std::optional<std::string>> find(const std::string& origin) const;
  void insert(const std::string& origin, std::optional<std::string> text);

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> texts_;
};

struct RobotsRules {
  std::optional<std::string> text;
  std::string path;  // the address's path with "?" and its query
};

class DocsClient {
public:
  DocsClient(net::HttpClient client, DocsClientSettings settings, Pause pause, std::string coingecko_base);

  // One GET of a page or PDF, redirects followed and each hop checked; a Text or Pdf, else the error.
  boost::asio::awaitable<std::expected<FetchedDoc, std::string>> fetch_doc_page(std::string address);
  // A CoinGecko API address (under the base only, redirects refused), with the 429 waits of 65, 95 and 125 s.
  boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_get(std::string address);
  // The robots text of the address's origin, read once a run through the cache, and the path to test.
  boost::asio::awaitable<RobotsRules> robots_rules_for(RobotsCache& cache, const net::WebUrl& address);

  const std::string& coingecko_base() const { return coingecko_base_; }
  boost::asio::awaitable<void> pause(std::chrono::milliseconds duration) { return pause_(duration); }

private:
  struct Fetched {
    net::HttpResponse response;
    std::string final_address;
  };
  boost::asio::awaitable<std::expected<Fetched, std::string>> guarded_get(std::string address,
                                                                          std::vector<std::pair<std::string, std::string>> headers,
                                                                          std::size_t max_body_bytes);

  net::HttpClient client_;
  DocsClientSettings settings_;
  Pause pause_;
  std::string coingecko_base_;
};

// The process's finder client, built on first use: CoinGecko's public API, the runtime's sleep.
std::expected<std::shared_ptr<DocsClient>, std::string> docs_http_client();

// The body as UTF-8 text, every byte that starts no well-formed sequence one U+FFFD.
std::string repaired_utf8(std::string_view bytes);

}  // namespace kestrune::unlock_docs
