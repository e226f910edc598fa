// "steps.log" beside the replay database: one line per step of a session holding a trade, to read back how the
// simulator walked a trade when a result looks wrong. Never fails a step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrune::bt {

inline constexpr std::uintmax_t steps_log_limit_bytes = 2'000'000;

// "{now_ms} {line}\n" appended; a file past the limit is started afresh first. Every error is dropped.
void write_steps_log(const std::filesystem::path& db_path, std::string_view line, std::int64_t now_ms);

}  // namespace kestrune::bt
