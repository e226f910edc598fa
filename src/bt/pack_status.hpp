// The case pack's state as the front end sees it: the reply of the pack status command and the payload of
// "bt-pack-progress". Each record has a value form (for remote clients) and a text form written straight, keys
// in the order below (for the web view); both hold the same keys and values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "bt/db/cases.hpp"

namespace kestrune::types {
class JsonText;
}  // namespace kestrune::types

namespace kestrune::bt {

// The cases the running pack job aims at for one mode, and how many it added so far.
struct PackCount {
  std::uint64_t target = 0;
  std::uint64_t downloaded = 0;
  void serialize(types::JsonText& out) const;
};

struct PackProgress {
  bool running = false;
  PackCount majors;
  PackCount shitcoins;
  std::uint64_t failures = 0;
  std::optional<std::string> last_error;
  void serialize(types::JsonText& out) const;
};

struct PackStatus {
  PackProgress progress;
  db::CaseCount majors;
  db::CaseCount shitcoins;
  bool offline = false;
  std::uint64_t db_bytes = 0;  // the database file and its write-ahead log, on disk
  void serialize(types::JsonText& out) const;
  std::string to_json() const;  // the reply's text: serialize's
  // What to_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ progress: { running: boolean; majors: { target: number; downloaded: number; }; shitcoins: { target: "
      "number; downloaded: number; }; failures: number; last_error: string | null; }; majors: { total: number; "
      "unused: number; }; shitcoins: { total: number; unused: number; }; offline: boolean; db_bytes: number; }";
};

void serialize_case_count(const db::CaseCount& count, types::JsonText& out);

boost::json::value pack_count_to_value(const PackCount& count);
boost::json::value pack_progress_to_value(const PackProgress& progress);
boost::json::value case_count_to_value(const db::CaseCount& count);
boost::json::value pack_status_to_value(const PackStatus& status);

}  // namespace kestrune::bt
