// A tool-job data source in the test's own process: each URL answers its scripted document (a failure naming
// one it does not know), the busy reason is what the test set, and every URL asked for is noted.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "tools/cached_fetcher.hpp"

namespace kestrune::tools {

class ScriptedSource final : public FetchSource {
public:
  boost::asio::awaitable<Fetched> get(std::string url) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(url);
    const auto found = answers_.find(url);
    if (found == answers_.end()) {
      co_return std::unexpected("no scripted answer for " + url);
    }
    co_return found->second;
  }
  boost::asio::awaitable<std::optional<std::string>> pressure() override {
    std::lock_guard lock(mutex_);
    co_return busy_;
  }

  void answer(const std::string& url, const std::string& json) {
    std::lock_guard lock(mutex_);
    answers_[url] = boost::json::parse(json);
  }
  void set_busy(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    busy_ = std::move(reason);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

private:
  mutable std::mutex mutex_;
  std::map<std::string, boost::json::value> answers_;
  std::optional<std::string> busy_;
  std::vector<std::string> asked_;
};

}  // namespace kestrune::tools
