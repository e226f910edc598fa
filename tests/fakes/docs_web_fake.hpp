// The outside web of the unlock-document finder on one TLS fake under real host names: CoinGecko's API
// (market pages, coin details, 429 runs) and project sites with pages, robots files, PDFs and redirects. A route
// is a host and a path; each answers a list of replies in turn (the last one stays), and counts what it took.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"

namespace kestrune::fakes {

inline constexpr std::string_view coingecko_api_host = "api.coingecko.com";

class DocsWebFake {
public:
  // hosts: the project sites served besides CoinGecko's API, each on 443 and 80.
  explicit DocsWebFake(std::vector<std::string> hosts);
  DocsWebFake(const DocsWebFake&) = delete;
  DocsWebFake& operator=(const DocsWebFake&) = delete;

  // Every served host sent here; any other host fails at once.
  net::NetOverrides overrides() const;

  void on(const std::string& host, const std::string& path, std::vector<FakeReply> replies);
  void page(const std::string& host, const std::string& path, std::string html);

  std::size_t count(const std::string& host, const std::string& path) const;
  // "host/path?query" of every request, in arrival order.
  std::vector<std::string> targets() const;

private:
  FakeReply reply_for(const net::ServerRequest& request);

  std::vector<std::string> hosts_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeReply>, std::less<>> routes_;
  std::map<std::string, std::size_t, std::less<>> counts_;
  std::vector<std::string> targets_;
  FakeServer server_;
  FakeServer plain_;  // the same sites over http
};

// A CoinGecko market row.
std::string gecko_market_row(std::string_view id, std::string_view symbol, std::string_view name, double price,
                             double market_cap, double circ, double total);

}  // namespace kestrune::fakes
