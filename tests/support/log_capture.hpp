// Collects what the process logs to the console while a test runs, as "level target message" lines.
#pragma once

#include "app/log/logging.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::testing {

class LogCapture {
public:
  LogCapture() {
    app::log::init_logging();
    ::testing::internal::CaptureStderr();
  }
  ~LogCapture() { ::testing::internal::GetCapturedStderr(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  //! Every line logged since the capture started.
  std::vector<std::string> lines() {
    seen_ += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    static const std::regex console_line(R"(^\[[^\]]*\] \[([^\]]*)\] \[([^\]]*)\] (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(seen_);
    for (std::string line; std::getline(in, line);) {
      std::smatch parts;
      if (std::regex_match(line, parts, console_line)) {
        out.push_back(parts[2].str() + " " + parts[1].str() + " " + parts[3].str());
      }
    }
    return out;
  }

private:
  std::string seen_;
};

}  // namespace kestrune::testing
