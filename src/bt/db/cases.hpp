// The case pool: prepared (symbol, start) replays whose history is stored, drawn at random per mode.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::bt::db {

struct Connection;

struct Case {
  std::int64_t id = 0;
  std::string mode;  // "majors" or "shitcoins"
  std::string symbol;
  std::string source;  // the candle source of the case's history
  std::int64_t onboard_ms = 0;
  std::int64_t start_ms = 0;
  bool operator==(const Case&) const = default;
};

struct CaseCount {
  std::int64_t total = 0;
  std::int64_t unused = 0;
  bool operator==(const CaseCount&) const = default;
};

// The new case's id.
std::expected<std::int64_t, std::string> add_case(Connection& conn, std::string_view mode, std::string_view symbol,
                                                  std::string_view source, std::int64_t onboard_ms,
                                                  std::int64_t start_ms);
// An unused case of the mode, now marked used; none when the mode has none left. SQLite's failures are errors.
std::expected<std::optional<Case>, std::string> take_random_case(Connection& conn, std::string_view mode);
// The case is unused again, so a start that could not load it leaves it to be drawn later.
std::expected<void, std::string> release_case(Connection& conn, std::int64_t id);
// Whether a case of that mode and symbol, used or not, starts less than a day from start_ms.
std::expected<bool, std::string> count_similar_cases(Connection& conn, std::string_view mode, std::string_view symbol,
                                                     std::int64_t start_ms);
std::expected<CaseCount, std::string> case_counts(Connection& conn, std::string_view mode);
// Every case of every mode, used or not; the history the cases read stays in its own tables.
std::expected<void, std::string> clear_cases(Connection& conn);
std::expected<void, std::string> reset_used_cases(Connection& conn);

}  // namespace kestrune::bt::db
