// The analysis result item of one coin: its metrics, flags, a one-paragraph summary that spells the report's
// shorthand out in words, and a fixed-layout report text with a metrics table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

struct ReportRow {
  std::string label;
  std::string value;
};

// {"error" (only "no futures data" without futures volume), "flags", "metrics", "report", "summary", "symbol",
// "ticker"}.
boost::json::object build_analysis_item(const CoinMetrics& record);
// At most 900 characters, cut after the last whole sentence.
std::string coin_summary_text(const CoinMetrics& record);
// At most 3500 characters, cut at the last space.
std::string coin_report_text(const CoinMetrics& record);
// The 22 rows of the report's metrics table; "N/A" for a value that is unknown.
std::vector<ReportRow> report_metric_rows(const CoinMetrics& record);
// The report's shorthand in words (" / 8h" as " per 8 hours", "OI" as "open interest"), spaces collapsed.
std::string spoken_text(std::string_view text);
// The text when it has at most max_chars characters; else cut within max_chars − 1 characters (after the last
// ". " in sentence mode, else before the last space) and ended with "…".
std::string truncate_text(std::string_view text, std::size_t max_chars, bool sentence_mode);

}  // namespace kestrune::tools
