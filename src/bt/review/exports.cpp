/*
 * Writes the journal and the review to the Downloads folder, two files per export. Both commands
 * follow the same path: find the folder, take one time stamp, build both texts inside a single
 * database step, then hand name and text pairs to write_files. An error at any stage comes back as
 * a string, and nothing is written until both texts exist.
 */
#include "bt/review/exports.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "bt/review/journal_csv.hpp"
#include "bt/review/review_markdown.hpp"
#include "bt/review/review_records.hpp"
#include "bt/review/utc_texts.hpp"
#include "bt/state/app_state.hpp"
#include "platform/folders.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Writes in order and stops at the first failure; a file written before it stays.
std::expected<std::vector<std::string>, std::string> write_files(const std::filesystem::path& folder,
                                                                 const Files& files) {
  // On a failure the caller gets the error alone, without the paths of files already written.
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) {
    const auto path = folder / name;
    if (auto written = platform::write_file(path, bytes); !written) {
      return std::unexpected(written.error());
    }
    paths.push_back(path.string());
  }
  return paths;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> bt_export_csv(AppState& state) {
  const auto folder = platform::downloads_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // Taken once, so the two names carry the same stamp and can be recognised as a pair.
  const auto stamp = utc_file_stamp(state.clock->now_ms());
  // Trades and sessions are read in one step on the locked connection. The lambda returns finished
  // strings, so nothing from the database is needed once the lock is released and slow file writes
  // do not hold it.
  auto texts = state.db->step([](db::Connection& conn) -> std::expected<std::pair<std::string, std::string>, std::string> {
    const auto trades = db::load_journal_trades(conn);
    if (!trades) {
      return std::unexpected(trades.error());
    }
    auto sessions = export_sessions_csv(conn);
    if (!sessions) {
      return std::unexpected(sessions.error());
    }
    return std::pair{export_trades_csv(*trades), std::move(*sessions)};
  });
  if (!texts) {
    return std::unexpected(texts.error());
  }
  return write_files(*folder, {{fmt::format("plot-winder-trades-{}.csv", stamp), std::move(texts->first)},
                               {fmt::format("plot-winder-sessions-{}.csv", stamp), std::move(texts->second)}});
}

std::expected<std::vector<std::string>, std::string> bt_export_review(AppState& state) {
  const auto folder = platform::downloads_dir();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // The same instant goes into the file names, the Markdown heading and generated_ms in the JSON,
  // so the three agree.
  const auto now_ms = state.clock->now_ms();
  const auto stamp = utc_file_stamp(now_ms);
  auto texts = state.db->step([&](db::Connection& conn) -> std::expected<std::pair<std::string, std::string>, std::string> {
    const auto rows = load_review_rows(conn);
    if (!rows) {
      return std::unexpected(rows.error());
    }
    // Both texts come from the same rows, so a trade in one is also in the other.
    return std::pair{write_review_markdown(rows->trades, rows->passes, now_ms),
                     types::write_json(review_json(rows->trades, rows->passes, now_ms))};
  });
  if (!texts) {
    return std::unexpected(texts.error());
  }
  return write_files(*folder, {{fmt::format("plot-winder-review-{}.md", stamp), std::move(texts->first)},
                               {fmt::format("plot-winder-review-{}.json", stamp), std::move(texts->second)}});
}

}  // namespace kestrune::bt
