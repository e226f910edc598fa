/*
 * Turns the document records into JSON text and back, and builds boost::json values for pages,
 * groups and schedules. Each reader gives JsonCursor::record a key table and a callback; the
 * callback's switch picks the field by the key's index, so table order and case numbers must
 * agree. The writers append to one shared string through a Members guard, and nested records reuse
 * the same functions from DocsState down to groups. Failures travel up as an optional message,
 * where nullopt means success, and the *_text functions turn them into an expected.
 */
#include "unlock_docs/doc_records.hpp"

#include <array>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "types/json_write.hpp"
#include "unlocks/manual_json.hpp"

namespace kestrune::unlock_docs {
namespace {

using readers::JsonCursor;
using Failure = std::optional<std::string>;

// A key's position is the index that read_page switches on: url is 0, score is 2. A key put in the
// middle shifts those after it, so table and switch must change together.
constexpr std::array<std::string_view, 4> page_keys{"url", "title", "score", "chars"};
// vesting sits at 7 and start_date at 9; url, at 11, is taken by the default branch of read_group.
constexpr std::array<std::string_view, 12> group_keys{
    "name",    "category",    "share_pct",  "tokens", "at_tge_pct", "cliff_months", "cliff_release_pct",
    "vesting", "vest_months", "start_date", "quote",  "url"};
constexpr std::array<std::string_view, 6> schedule_keys{"found",        "reason", "tge_date",
                                                        "total_supply", "groups", "notes"};
// The last key, review_note, is handled by default in read_doc_coin. A key added after it would
// land there too unless review_note first gets its own case 22.
constexpr std::array<std::string_view, 23> coin_keys{
    "coin",  "name",     "gecko", "symbol", "price",     "circ",    "total",    "links",
    "links_at", "user_urls", "pages", "pdf",  "found_at",  "stage",   "note",     "hash",
    "read_hash", "read_at", "schedule", "tge", "unlocks", "status", "review_note"};
constexpr std::array<std::string_view, 3> state_keys{"last_find", "last_read", "coins"};
constexpr std::array<std::string_view, 3> verdict_keys{"status", "tge", "note"};

// null clears the value. Otherwise emplace makes a number for the read to fill, so after a failed
// read the optional is still engaged and must not be taken as data.
Failure optional_f64(JsonCursor& in, std::optional<double>& out) {
  if (in.take_null()) {
    out.reset();
    return std::nullopt;
  }
  return types::assign_read(out.emplace(), in.f64());
}

Failure optional_text(JsonCursor& in, std::optional<std::string>& out) {
  if (in.take_null()) {
    out.reset();
    return std::nullopt;
  }
  return types::assign_read(out.emplace(), in.text());
}

// Replaces the old content instead of adding to it. Each element is created in the vector and
// filled in place before the next one is added, so the reference handed to read is not invalidated
// by growth; a failing element stays as the last entry.
template <class T, class Read>
Failure list_of(JsonCursor& in, std::vector<T>& out, Read read) {
  out.clear();
  return in.list([&] { return read(in, out.emplace_back()); });
}

// Gives strings the cursor-and-output shape that list_of expects, as read_page and read_group have
// it.
Failure text_element(JsonCursor& in, std::string& out) { return types::assign_read(out, in.text()); }

// Each entry starts from a fresh DocCoin, and insert_or_assign lets the last of two equal keys
// win, so no field of the first survives. The key is not compared with the coin's own coin field.
Failure coin_map(JsonCursor& in, std::map<std::string, DocCoin, std::less<>>& out) {
  out.clear();
  return in.map([&](std::string key) {
    DocCoin coin;
    auto error = read_doc_coin(in, coin);
    // Stored even when the read failed; the returned error is what tells the caller to discard the
    // map.
    out.insert_or_assign(std::move(key), std::move(coin));
    return error;
  });
}

// Appends "key":value pairs with the commas between them.
class Members {
public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  // The closing brace is written when the guard leaves its scope, so the text is complete only
  // after that point.
  ~Members() { out_ += '}'; }
  // A copy would append a second closing brace to the same string.
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // Returns the buffer just after the colon, and the caller must append exactly one value before
  // the next key. Writing a with 1 and b with 2 gives {"a":1,"b":2 until the destructor adds the
  // brace. The name is not escaped, so it has to be a plain literal without quotes or backslashes.
  std::string& key(std::string_view name) {
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void text(std::string_view name, std::string_view value) { types::append_json_string(key(name), value); }
  void f64(std::string_view name, double value) { types::append_f64(key(name), value); }
  void i64(std::string_view name, std::int64_t value) { types::append_i64(key(name), value); }
  // Prints the full unsigned range, which hash and read_hash need: a value of 2^63 or more does
  // not fit append_i64.
  void u64(std::string_view name, std::uint64_t value) { key(name) += std::to_string(value); }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  // An absent value is written as null and its key is kept; optional_f64 turns the null back into
  // an absent value.
  void opt_f64(std::string_view name, const std::optional<double>& value) {
    if (value) {
      f64(name, *value);
    } else {
      key(name) += "null";
    }
  }
  void opt_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      text(name, *value);
    } else {
      key(name) += "null";
    }
  }
  // append gets the same buffer, so a nested record writes straight into it under a guard of its
  // own. No values give [], two give [x,y].
  template <class T, class Append>
  void list(std::string_view name, const std::vector<T>& values, Append append) {
    auto& out = key(name);
    out += '[';
    for (std::size_t index = 0; index < values.size(); ++index) {
      if (index > 0) {
        out += ',';
      }
      append(out, values[index]);
    }
    out += ']';
  }

private:
  // Borrowed, so the string must outlive the guard, whose destructor still writes to it.
  std::string& out_;
  bool first_ = true;
};

void append_text(std::string& out, const std::string& text) { types::append_json_string(out, text); }

// Absent becomes JSON null, so the member stays in the object, as it does in the text form.
boost::json::value optional_value(const std::optional<double>& number) {
  return number ? types::f64_value(*number) : boost::json::value(nullptr);
}

boost::json::value optional_value(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

Failure read_page(JsonCursor& in, Page& out) {
  return in.record("struct Page", page_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.url, in.text());
      case 1: return types::assign_read(out.title, in.text());
      case 2: return types::assign_read(out.score, in.i32());
      default: return types::assign_read(out.chars, in.u64());
    }
  });
}

// Only share_pct, tokens and start_date have a branch for null; the other numbers and texts go
// straight to the cursor's plain reads.
Failure read_group(JsonCursor& in, Group& out) {
  return in.record("struct Group", group_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.name, in.text());
      case 1: return types::assign_read(out.category, in.text());
      case 2: return optional_f64(in, out.share_pct);
      case 3: return optional_f64(in, out.tokens);
      case 4: return types::assign_read(out.at_tge_pct, in.f64());
      case 5: return types::assign_read(out.cliff_months, in.f64());
      case 6: return types::assign_read(out.cliff_release_pct, in.f64());
      case 7: return types::assign_read(out.vesting, in.text());
      case 8: return types::assign_read(out.vest_months, in.f64());
      case 9: return optional_text(in, out.start_date);
      case 10: return types::assign_read(out.quote, in.text());
      default: return types::assign_read(out.url, in.text());
    }
  });
}

Failure read_schedule(JsonCursor& in, Schedule& out) {
  return in.record("struct Schedule", schedule_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.found, in.boolean());
      case 1: return types::assign_read(out.reason, in.text());
      case 2: return optional_text(in, out.tge_date);
      case 3: return optional_f64(in, out.total_supply);
      // Goes through list_of, so groups already in the output are replaced.
      case 4: return list_of(in, out.groups, read_group);
      default: return types::assign_read(out.notes, in.text());
    }
  });
}

Failure read_doc_coin(JsonCursor& in, DocCoin& out) {
  return in.record("struct DocCoin", coin_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.coin, in.text());
      case 1: return types::assign_read(out.name, in.text());
      case 2: return types::assign_read(out.gecko, in.text());
      case 3: return types::assign_read(out.symbol, in.text());
      case 4: return types::assign_read(out.price, in.f64());
      case 5: return types::assign_read(out.circ, in.f64());
      case 6: return types::assign_read(out.total, in.f64());
      case 7: return list_of(in, out.links, text_element);
      case 8: return types::assign_read(out.links_at, in.i64());
      case 9: return list_of(in, out.user_urls, text_element);
      case 10: return list_of(in, out.pages, read_page);
      case 11: return types::assign_read(out.pdf, in.text());
      case 12: return types::assign_read(out.found_at, in.i64());
      case 13: return types::assign_read(out.stage, in.text());
      case 14: return types::assign_read(out.note, in.text());
      case 15: return types::assign_read(out.hash, in.u64());
      case 16: return types::assign_read(out.read_hash, in.u64());
      case 17: return types::assign_read(out.read_at, in.i64());
      case 18:
        // null means no schedule. Otherwise emplace builds a new one, and nothing of a schedule
        // held before can mix with what is read.
        if (in.take_null()) {
          out.schedule.reset();
          return std::nullopt;
        }
        return read_schedule(in, out.schedule.emplace());
      case 19: return optional_text(in, out.tge);
      // Entries are read by the manual unlock reader, the counterpart of append_manual in
      // append_doc_coin; the two must keep one format.
      case 20: return list_of(in, out.unlocks, unlocks::read_manual_json);
      case 21: return types::assign_read(out.status, in.text());
      default: return types::assign_read(out.review_note, in.text());
    }
  });
}

Failure read_docs_state(JsonCursor& in, DocsState& out) {
  return in.record("struct DocsState", state_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.last_find, in.i64());
      case 1: return types::assign_read(out.last_read, in.i64());
      // Coins form an object keyed by name, not a list, so they need coin_map in place of list_of.
      default: return coin_map(in, out.coins);
    }
  });
}

Failure read_verdict(JsonCursor& in, Verdict& out) {
  return in.record("struct Verdict", verdict_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.status, in.text());
      // The only verdict field that may be null; status and note must be texts.
      case 1: return optional_text(in, out.tge);
      default: return types::assign_read(out.note, in.text());
    }
  });
}

// Runs read_schedule over the text and returns either a record or a message, so a caller does not
// receive one filled halfway. The two functions below do the same for their types.
std::expected<Schedule, std::string> read_schedule_text(std::string_view text) {
  return readers::read_document<Schedule>(text, read_schedule);
}

std::expected<DocsState, std::string> read_docs_state_text(std::string_view text) {
  return readers::read_document<DocsState>(text, read_docs_state);
}

std::expected<Verdict, std::string> read_verdict_text(std::string_view text) {
  return readers::read_document<Verdict>(text, read_verdict);
}

// The object is closed on return, when the guard is destroyed; nothing may be appended to it
// afterwards.
void append_page(std::string& out, const Page& page) {
  Members members(out);
  members.text("url", page.url);
  members.text("title", page.title);
  members.i64("score", page.score);
  members.u64("chars", page.chars);
}

// Names must be spelled as in group_keys, because read_group finds its fields through that table.
void append_group(std::string& out, const Group& group) {
  Members members(out);
  members.text("name", group.name);
  members.text("category", group.category);
  members.opt_f64("share_pct", group.share_pct);
  members.opt_f64("tokens", group.tokens);
  members.f64("at_tge_pct", group.at_tge_pct);
  members.f64("cliff_months", group.cliff_months);
  members.f64("cliff_release_pct", group.cliff_release_pct);
  members.text("vesting", group.vesting);
  members.f64("vest_months", group.vest_months);
  members.opt_text("start_date", group.start_date);
  members.text("quote", group.quote);
  members.text("url", group.url);
}

void append_schedule(std::string& out, const Schedule& schedule) {
  Members members(out);
  members.boolean("found", schedule.found);
  members.text("reason", schedule.reason);
  members.opt_text("tge_date", schedule.tge_date);
  members.opt_f64("total_supply", schedule.total_supply);
  members.list("groups", schedule.groups, append_group);
  members.text("notes", schedule.notes);
}

// Writes the members in the order of coin_keys, which makes the two easy to compare. A new field
// needs its key in the table, a case in read_doc_coin and a line here, or it is lost between
// writing and reading.
void append_doc_coin(std::string& out, const DocCoin& coin) {
  Members members(out);
  members.text("coin", coin.coin);
  members.text("name", coin.name);
  members.text("gecko", coin.gecko);
  members.text("symbol", coin.symbol);
  members.f64("price", coin.price);
  members.f64("circ", coin.circ);
  members.f64("total", coin.total);
  members.list("links", coin.links, append_text);
  members.i64("links_at", coin.links_at);
  members.list("user_urls", coin.user_urls, append_text);
  members.list("pages", coin.pages, append_page);
  members.text("pdf", coin.pdf);
  members.i64("found_at", coin.found_at);
  members.text("stage", coin.stage);
  members.text("note", coin.note);
  members.u64("hash", coin.hash);
  members.u64("read_hash", coin.read_hash);
  members.i64("read_at", coin.read_at);
  if (coin.schedule) {
    // The argument is evaluated before the call, so the name and colon are in place when
    // append_schedule opens its object. The inner guard counts its own commas and leaves those of
    // the outer one alone.
    append_schedule(members.key("schedule"), *coin.schedule);
  } else {
    members.key("schedule") += "null";
  }
  members.opt_text("tge", coin.tge);
  members.list("unlocks", coin.unlocks, unlocks::append_manual);
  members.text("status", coin.status);
  members.text("review_note", coin.review_note);
}

std::string write_docs_state(const DocsState& state) {
  std::string out;
  {
    // The inner block ends the guard before out is returned. In one common scope the result could
    // be taken before the destructor had added the last brace.
    Members members(out);
    members.i64("last_find", state.last_find);
    members.i64("last_read", state.last_read);
    // Refers to the same string as out, so entries are appended in place. The map is ordered by
    // key, which gives coins a stable order in the text; an empty map leaves "coins":{}.
    auto& coins = members.key("coins");
    coins += '{';
    bool first = true;
    for (const auto& [key, coin] : state.coins) {
      if (!first) {
        coins += ',';
      }
      first = false;
      // Keys are data and may hold quotes or backslashes, so they are escaped here, unlike the
      // fixed names that Members writes.
      types::append_json_string(coins, key);
      coins += ':';
      append_doc_coin(coins, coin);
    }
    coins += '}';
  }
  return out;
}

boost::json::value page_value(const Page& page) {
  return boost::json::object{{"url", page.url}, {"title", page.title}, {"score", page.score}, {"chars", page.chars}};
}

// Mirrors append_group as a value tree: same names, same order, null for absent values. A field
// added to one has to be added to the other to keep both forms alike.
boost::json::value group_value(const Group& group) {
  return boost::json::object{{"name", group.name},
                             {"category", group.category},
                             {"share_pct", optional_value(group.share_pct)},
                             {"tokens", optional_value(group.tokens)},
                             {"at_tge_pct", types::f64_value(group.at_tge_pct)},
                             {"cliff_months", types::f64_value(group.cliff_months)},
                             {"cliff_release_pct", types::f64_value(group.cliff_release_pct)},
                             {"vesting", group.vesting},
                             {"vest_months", types::f64_value(group.vest_months)},
                             {"start_date", optional_value(group.start_date)},
                             {"quote", group.quote},
                             {"url", group.url}};
}

boost::json::value schedule_value(const Schedule& schedule) {
  boost::json::array groups;
  for (const auto& group : schedule.groups) {
    groups.push_back(group_value(group));
  }
  // Groups are built beforehand because their number varies; the move hands the finished array to
  // the object without copying it.
  return boost::json::object{{"found", schedule.found},
                             {"reason", schedule.reason},
                             {"tge_date", optional_value(schedule.tge_date)},
                             {"total_supply", optional_value(schedule.total_supply)},
                             {"groups", std::move(groups)},
                             {"notes", schedule.notes}};
}

}  // namespace kestrune::unlock_docs
