// Collects what the limiter logs while a test runs.
#pragma once

#include "reliability/limiter_log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::reliability::testing {

// Listens to the limiter's log from construction to destruction by adding its own sink, which
// keeps the last 256 messages. The logger's sink list has no lock, so create and destroy this
// while no other thread logs.
class LogCapture {
public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l %n %v");
    limiter_log().sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = limiter_log().sinks();
    // Matches by pointer, so other sinks stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // A copy would share the sink and detach it early.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  //! Lines as "level target message".
  std::vector<std::string> lines() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      // The formatter ends each message with the platform's line ending.
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
      }
    }
    return lines;
  }

private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace kestrune::reliability::testing
