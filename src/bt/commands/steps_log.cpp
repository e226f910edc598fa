/*
 * Appends one timestamped line to a log in the database's folder, deleting an oversized log first.
 */
#include "bt/commands/steps_log.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace kestrune::bt {

void write_steps_log(const std::filesystem::path& db_path, std::string_view line, std::int64_t now_ms) {
  if (!db_path.has_parent_path()) {
    return;
  }
  const auto file = db_path.parent_path() / "steps.log";
  std::error_code ec;
  // A missing file sets ec, so its size is not compared and the append creates it.
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size > steps_log_limit_bytes) {
    std::filesystem::remove(file, ec);
  }
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << fmt::format("{} {}\n", now_ms, line);
}

}  // namespace kestrune::bt
