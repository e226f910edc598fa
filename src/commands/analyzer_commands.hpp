// The analyzer's commands: starting, watching and cancelling the one run, and the stored runs with their
// exports. The run state is the process's one, which app registers; its events go out through the hub that
// started the last run.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "analyzer/run_task.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::commands {

// The process's analyzer, as command state: its run state, its folder (the data folder's "analyzer") and the
// hub whose emitter carries its events, the one that started the last run. A run's hub outlives the run, as
// the hub stops its tasks before it goes.
class AnalyzerHome {
public:
  static constexpr std::string_view state_name = "analyzer";

  explicit AnalyzerHome(const std::filesystem::path& data_dir);

  const std::filesystem::path& folder() const { return folder_; }
  void set_hub(feeds::FeedHub& h);

  analyzer::AnalyzerRun run;

private:
  const std::filesystem::path folder_;
  std::mutex mutex_;
  feeds::FeedHub* hub_ = nullptr;
};

// What a run reads of the hub: its limiter, the unlock list, the stored market caps and on-chain alerts.
analyzer::RunServices analyzer_run_services(feeds::FeedHub& h, const std::filesystem::path& folder);

std::expected<boost::json::object, std::string> analyzer_start(AnalyzerHome& home, std::shared_ptr<feeds::FeedHub> h,
                                                                std::optional<boost::json::value> params);
boost::json::value analyzer_status(AnalyzerHome& home);
boost::json::value analyzer_cancel(AnalyzerHome& home);
boost::json::array analyzer_runs(AnalyzerHome& home);
std::expected<boost::json::value, std::string> analyzer_run(AnalyzerHome& home, std::string id);
std::expected<std::string, std::string> analyzer_export(AnalyzerHome& home, std::string id, std::string format);
// The full path of the export written into the desktop folder.
std::expected<std::string, std::string> analyzer_save(AnalyzerHome& home, std::string id, std::string format);

}  // namespace kestrune::commands
