// The unlock-document finder's records: a coin with its kept pages, the vesting schedule the outside reading step
// read with its allocation groups, the review verdict file, and the stored state of all coins. Text forms are
// compact with every field in declaration order; readers take an object by key (every key optional, others
// skipped, a key twice refused) or an array by position.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "readers/json_cursor.hpp"
#include "unlocks/unlock_records.hpp"

namespace kestrune::unlock_docs {

struct Page {
  std::string url;
  std::string title;
  std::int32_t score = 0;
  std::uint64_t chars = 0;
  bool operator==(const Page&) const = default;
};

struct Group {
  std::string name;
  std::string category;
  std::optional<double> share_pct;
  std::optional<double> tokens;
  double at_tge_pct = 0;
  double cliff_months = 0;
  double cliff_release_pct = 0;
  std::string vesting;
  double vest_months = 0;
  std::optional<std::string> start_date;
  std::string quote;
  std::string url;
  bool operator==(const Group&) const = default;
};

struct Schedule {
  bool found = false;
  std::string reason;
  std::optional<std::string> tge_date;
  std::optional<double> total_supply;
  std::vector<Group> groups;
  std::string notes;
  bool operator==(const Schedule&) const = default;
};

struct DocCoin {
  std::string coin;
  std::string name;
  std::string gecko;
  std::string symbol;
  double price = 0;
  double circ = 0;
  double total = 0;
  std::vector<std::string> links;
  std::int64_t links_at = 0;
  std::vector<std::string> user_urls;
  std::vector<Page> pages;
  std::string pdf;
  std::int64_t found_at = 0;
  std::string stage;
  std::string note;
  std::uint64_t hash = 0;
  std::uint64_t read_hash = 0;
  std::int64_t read_at = 0;
  std::optional<Schedule> schedule;
  std::optional<std::string> tge;
  std::vector<unlocks::Manual> unlocks;
  std::string status;
  std::string review_note;
  bool operator==(const DocCoin&) const = default;
};

struct DocsState {
  std::int64_t last_find = 0;
  std::int64_t last_read = 0;
  std::map<std::string, DocCoin, std::less<>> coins;
  bool operator==(const DocsState&) const = default;
};

// A review file of the reading step: "ok", "no" or empty, a launch date, a comment.
struct Verdict {
  std::string status;
  std::optional<std::string> tge;
  std::string note;
  bool operator==(const Verdict&) const = default;
};

std::optional<std::string> read_page(readers::JsonCursor& in, Page& out);
std::optional<std::string> read_group(readers::JsonCursor& in, Group& out);
std::optional<std::string> read_schedule(readers::JsonCursor& in, Schedule& out);
std::optional<std::string> read_doc_coin(readers::JsonCursor& in, DocCoin& out);
std::optional<std::string> read_docs_state(readers::JsonCursor& in, DocsState& out);
std::optional<std::string> read_verdict(readers::JsonCursor& in, Verdict& out);

// Whole documents: the one value, then nothing but white space.
std::expected<Schedule, std::string> read_schedule_text(std::string_view text);
std::expected<DocsState, std::string> read_docs_state_text(std::string_view text);
std::expected<Verdict, std::string> read_verdict_text(std::string_view text);

void append_page(std::string& out, const Page& page);
void append_group(std::string& out, const Group& group);
void append_schedule(std::string& out, const Schedule& schedule);
void append_doc_coin(std::string& out, const DocCoin& coin);
std::string write_docs_state(const DocsState& state);

// The value-tree forms embedded in the status reply; a float that is not finite is null.
boost::json::value page_value(const Page& page);
boost::json::value group_value(const Group& group);
boost::json::value schedule_value(const Schedule& schedule);

}  // namespace kestrune::unlock_docs
