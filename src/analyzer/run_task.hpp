// One analyzer run from its start to its stored document: the universe of trading USDT perpetuals, the scan of
// every coin's minute candles for moves (4 at a time), the control windows, each coin's job and the measurement
// of its windows (3 at a time), one more try for what failed, the pattern table and the save. Runs as one task;
// its results are handled one at a time, so its collections need no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "analyzer/analyzer_run.hpp"
#include "analyzer/measure_window.hpp"
#include "limits/limiter.hpp"

namespace kestrune::analyzer {

// What a run reads beyond Binance, bound by its caller to the hub and the market store. Each is called on the
// run's strand and must not fail.
struct RunServices {
  std::shared_ptr<limits::Limiter> limiter;
  std::function<boost::json::value()> unlocks;              // the unlock list reply
  std::function<std::optional<std::string>()> market_caps;  // the stored "mcaps" text
  OnchainReads onchain;
  std::filesystem::path folder;  // where the run is saved
};

// Success, "cancelled", the universe's or the tickers' request error, or the save's error; nothing is stored
// unless the whole run succeeds. The state must outlive the await. Its workers share the run's collections, so
// the task must run on a strand (every task of the runtime does).
boost::asio::awaitable<std::expected<void, std::string>> run_analyzer(RunTicket ticket, AnalyzerRun& state,
                                                                      RunServices services);

// run_analyzer, then the run's finish in the state (with the warning "analyzer {}: {}" on an error). The state
// must outlive the task.
boost::asio::awaitable<void> analyzer_task(RunTicket ticket, AnalyzerRun& state, RunServices services);

}  // namespace kestrune::analyzer
