/*
 * Serves one set of routes through a TLS server and a plain one: both pass each request to
 * reply_for, which finds the reply by host plus path. Routes, counts and targets share one mutex,
 * so a test may change or read them while requests arrive. The client reaches the servers through
 * overrides().
 */
#include "fakes/docs_web_fake.hpp"

#include <fmt/format.h>

namespace kestrune::fakes {
namespace {

// Adding the API host before the servers are built puts it in the certificate's hosts and in both
// override lists.
std::vector<std::string> with_api(std::vector<std::string> hosts) {
  hosts.emplace_back(coingecko_api_host);
  return hosts;
}

}  // namespace

// The handlers capture this. The servers are declared after the mutex and tables, so they are
// destroyed first, while what the handlers use still exists.
DocsWebFake::DocsWebFake(std::vector<std::string> hosts)
    : hosts_(with_api(std::move(hosts))), server_({.hosts = hosts_}), plain_({.tls = false}) {
  server_.on_any([this](const net::ServerRequest& request) { return reply_for(request); });
  plain_.on_any([this](const net::ServerRequest& request) { return reply_for(request); });
}

net::NetOverrides DocsWebFake::overrides() const {
  std::vector<std::string> host_ports;
  for (const auto& host : hosts_) {
    host_ports.push_back(host + ":443");
  }
  auto overrides = server_.overrides_for(host_ports);
  for (const auto& host : hosts_) {
    // Port 80 goes to the plain server; the 443 entries and the extra CA came from the TLS one.
    overrides.connect_to.emplace(host + ":80", fmt::format("127.0.0.1:{}", plain_.port()));
  }
  overrides.refuse_unmapped = true;
  return overrides;
}

void DocsWebFake::on(const std::string& host, const std::string& path, std::vector<FakeReply> replies) {
  std::lock_guard lock(mutex_);
  // Replacing a route leaves its count alone: after three requests, a new list starts at its
  // fourth reply, or its last if shorter.
  routes_.insert_or_assign(host + path, std::move(replies));
}

void DocsWebFake::page(const std::string& host, const std::string& path, std::string html) {
  on(host, path, {FakeReply{.headers = {{"content-type", "text/html; charset=utf-8"}}, .body = std::move(html)}});
}

std::size_t DocsWebFake::count(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(host + path);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<std::string> DocsWebFake::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

FakeReply DocsWebFake::reply_for(const net::ServerRequest& request) {
  auto host = std::string(request.header("host").value_or(""));
  // The port is cut off so that "a.com:80" and "a.com" share a key; without a colon the whole name
  // stays.
  host = host.substr(0, host.find(':'));
  const auto key = host + request.path;
  std::lock_guard lock(mutex_);
  targets_.push_back(host + request.target);
  // Counted before the lookup, so requests that end in 404 count too.
  const auto taken = counts_[key]++;
  const auto found = routes_.find(key);
  if (found == routes_.end() || found->second.empty()) {
    return FakeReply{.status = 404, .body = "not found"};
  }
  // With two replies, successive requests take indexes 0, 1, 1. The empty list was handled above,
  // so size() - 1 cannot wrap.
  return found->second[std::min(taken, found->second.size() - 1)];
}

// The texts go in without JSON escaping, so they must hold no quotes or backslashes.
std::string gecko_market_row(std::string_view id, std::string_view symbol, std::string_view name, double price,
                             double market_cap, double circ, double total) {
  return fmt::format(
      R"({{"id":"{}","symbol":"{}","name":"{}","current_price":{},"market_cap":{},"circulating_supply":{},"total_supply":{},"max_supply":null}})",
      id, symbol, name, price, market_cap, circ, total);
}

}  // namespace kestrune::fakes
