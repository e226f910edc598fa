// The analyzer's commands: starting, watching and cancelling the one run, and the stored runs with their
// exports. The run state is the process's one, made on first use; its events go out through the hub that
// started the last run.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "analyzer/run_task.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::commands {

// The folder "analyzer" in the data folder, set at start. Without one the runs go to
// "kestrune-analyzer" in the temporary folder.
void set_analyzer_dir(const std::filesystem::path& data_dir);
std::filesystem::path analyzer_dir();

// What a run reads of the hub: its limiter, the unlock list, the stored market caps and on-chain alerts.
analyzer::RunServices analyzer_run_services(hub::Hub& h);

std::expected<boost::json::object, std::string> analyzer_start(std::shared_ptr<hub::Hub> h,
                                                                std::optional<boost::json::value> params);
boost::json::value analyzer_status();
boost::json::value analyzer_cancel();
boost::json::array analyzer_runs();
std::expected<boost::json::value, std::string> analyzer_run(std::string id);
std::expected<std::string, std::string> analyzer_export(std::string id, std::string format);
// The full path of the export written into the desktop folder.
std::expected<std::string, std::string> analyzer_save(std::string id, std::string format);

}  // namespace kestrune::commands
