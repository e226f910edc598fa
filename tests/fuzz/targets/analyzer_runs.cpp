// A stored analyzer run as the folder gives it back, which a user may have edited: parsed, exported as CSV and
// as indented JSON, and listed by its summary. The CSV keeps one line per move after its header, and the
// indented JSON reads back to the same value.
#include <algorithm>
#include <vector>

#include <boost/json/parse.hpp>

#include "analyzer/moves_export.hpp"
#include "analyzer/run_store.hpp"
#include "types/json_write.hpp"
#include "fuzz/fuzz_input.hpp"

using kestrune::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::analyzer;
  boost::system::error_code error;
  const auto run = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error) {
    return 0;
  }
  const std::string csv = export_moves_csv(run);
  check(!csv.empty() && csv.back() == '\n');
  const auto* moves = run.is_object() ? run.get_object().if_contains("moves") : nullptr;
  const std::size_t rows = moves && moves->is_array() ? moves->get_array().size() : 0;
  // A symbol or feature key with a line feed is quoted, so lines are counted outside quotes.
  std::size_t lines = 0;
  bool quoted = false;
  for (const char c : csv) {
    quoted = c == '"' ? !quoted : quoted;
    lines += !quoted && c == '\n' ? 1 : 0;
  }
  check(lines == rows + 1);
  const std::string pretty = kestrune::types::write_json_pretty(run);
  // Boost.JSON 1.81 reads some long doubles a unit in the last place off, so both texts are read before they are
  // compared: what is checked is that the two writers write the same values.
  check(kestrune::types::write_json(boost::json::parse(pretty)) ==
        kestrune::types::write_json(boost::json::parse(kestrune::types::write_json(run))));
  std::vector<boost::json::value> summaries{run, run};
  sort_runs_by_finished(summaries);
  return 0;
}
