// The "analyzer" events a test's run state sent, kept for the test to read from any thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "analyzer/analyzer_run.hpp"

namespace kestrune::analyzer::testing {

class EventLog {
public:
  Emit emitter() {
    return [this](std::string event, boost::json::value payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(event), std::move(payload));
    };
  }
  std::vector<std::pair<std::string, boost::json::value>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The waiting flag of each event, in order.
  std::vector<bool> waiting_flags() const {
    std::vector<bool> out;
    for (const auto& [name, payload] : events()) {
      out.push_back(payload.at("waiting").as_bool());
    }
    return out;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, boost::json::value>> events_;
};

}  // namespace kestrune::analyzer::testing
