/*
 * Walks the folder once and turns the summary files into JSON values; a bad file costs just its
 * own entry.
 */
#include "analyzer/run_summaries.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <boost/json/parse.hpp>

namespace kestrune::analyzer {
namespace {

constexpr std::string_view summary_suffix = ".sum.json";

// A file that does not open leaves the stream failed without end of file, so this gives false; an
// empty file gives true and an empty text.
bool read_text(const std::filesystem::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof();
}

}  // namespace

std::vector<boost::json::value> analyzer_run_summaries(const std::filesystem::path& folder) {
  std::vector<boost::json::value> out;
  std::error_code error;
  // The error_code forms report instead of throwing: a folder that does not open skips the loop,
  // and a failed step ends it.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code kind_error;
    if (!name.ends_with(summary_suffix) || !entry->is_regular_file(kind_error)) {
      continue;
    }
    std::string text;
    if (!read_text(entry->path(), text)) {
      continue;
    }
    boost::system::error_code parse_error;
    auto summary = boost::json::parse(text, parse_error);
    if (!parse_error) {
      out.push_back(std::move(summary));
    }
  }
  return out;
}

}  // namespace kestrune::analyzer
