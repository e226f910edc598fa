// GUI tests need an X display: without one, a test runs itself again in a child process under xvfb-run.
#pragma once

#include <optional>

namespace kestrune::testing {

enum class RerunOutcome { passed, failed, no_xvfb };

// nullopt: a display is open, run the test here. Otherwise the outcome of the child run of this one test.
std::optional<RerunOutcome> rerun_under_xvfb();

}  // namespace kestrune::testing

// Use first in a GUI test body.
#define KESTRUNE_NEED_DISPLAY()                                                   \
  if (const auto rerun = ::kestrune::testing::rerun_under_xvfb()) {               \
    if (*rerun == ::kestrune::testing::RerunOutcome::no_xvfb) {                   \
      GTEST_SKIP() << "no display and xvfb-run is not installed";                 \
    }                                                                             \
    EXPECT_EQ(*rerun, ::kestrune::testing::RerunOutcome::passed) << "the run under xvfb-run failed"; \
    return;                                                                       \
  }
