// The news feed's shared state, one per process: the settings with their generation, the identifiers already
// published and each source's status. Every member has its own lock, held only for short sections that never
// wait and never together, so sources, commands and the start-up share it freely.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "feeds/source_status.hpp"
#include "net/http_client.hpp"
#include "news/news_cfg.hpp"

namespace kestrune::news {

using feeds::SourceStatus;

// Remembers the latest identifiers in the order first seen; the oldest is forgotten past the cap.
class SeenIds {
public:
  static constexpr std::size_t cap = 5000;
  // True when the identifier was new.
  bool mark(const std::string& id);

private:
  std::unordered_set<std::string> set_;
  std::deque<std::string> order_;
};

class NewsState {
public:
  explicit NewsState(NewsCfg cfg) : cfg_(std::move(cfg)) {}

  NewsCfg cfg() const;
  // Replaces the settings, then raises the generation the streams compare.
  void set_cfg(NewsCfg cfg);
  std::uint64_t generation() const { return generation_.load(); }

  bool mark_seen(const std::string& id);

  void set_status(const std::string& source, bool ok, std::string note);
  // By source key in byte order.
  std::map<std::string, SourceStatus> status() const;

  // The polling sources' one HTTP client, built on first use; "http client" when it cannot be.
  std::expected<net::HttpClient*, std::string> http_client();

private:
  mutable std::mutex cfg_mutex_;
  NewsCfg cfg_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex seen_mutex_;
  SeenIds seen_;
  mutable std::mutex status_mutex_;
  std::map<std::string, SourceStatus> status_;
  std::mutex client_mutex_;
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace kestrune::news
