/*
 * Keeps what the news tasks share, each part behind a lock of its own. Settings and statuses are
 * returned as copies, so a caller works on its snapshot without holding a lock. The HTTP client is
 * handed out as a plain pointer instead, which stays good for as long as the NewsState lives.
 */
#include "news/news_state.hpp"

namespace kestrune::news {
namespace {

// Some news pages refuse clients that do not look like a browser.
constexpr std::string_view news_user_agent = "Mozilla/5.0 (Macintosh) Kestrune";

}  // namespace

bool SeenIds::mark(const std::string& id) {
  // A repeat returns here without moving its place in the order, so being seen again does not make
  // an identifier last longer.
  if (!set_.insert(id).second) {
    return false;
  }
  order_.push_back(id);
  // The 5001st new identifier pushes out the first, which would then count as new again. Set and
  // queue must lose the same entry.
  while (order_.size() > cap) {
    set_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

NewsCfg NewsState::cfg() const {
  std::lock_guard lock(cfg_mutex_);
  return cfg_;
}

void NewsState::set_cfg(NewsCfg cfg) {
  {
    std::lock_guard lock(cfg_mutex_);
    cfg_ = std::move(cfg);
  }
  // Raised after the settings are in place, so whoever sees the new number also reads the new
  // settings.
  generation_.fetch_add(1);
}

bool NewsState::mark_seen(const std::string& id) {
  std::lock_guard lock(seen_mutex_);
  return seen_.mark(id);
}

void NewsState::set_status(const std::string& source, bool ok, std::string note) {
  std::lock_guard lock(status_mutex_);
  status_.insert_or_assign(source, SourceStatus{ok, std::move(note)});
}

std::map<std::string, SourceStatus> NewsState::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

std::expected<net::HttpClient*, std::string> NewsState::http_client() {
  std::lock_guard lock(client_mutex_);
  // The lock covers the building, so two first callers cannot build two clients. A failure leaves
  // the pointer empty, and the next call tries again.
  if (!client_) {
    auto client = net::HttpClient::create({.user_agent = std::string(news_user_agent)});
    if (!client) {
      return std::unexpected(std::move(client.error()));
    }
    client_ = std::make_unique<net::HttpClient>(std::move(*client));
  }
  return client_.get();
}

}  // namespace kestrune::news
