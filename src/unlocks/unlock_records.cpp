/*
 * Turns events, manual entries and the downloaded cache into JSON text and back. Reading hands the
 * JSON cursor a key table and a callback that gets the key's index, so table order and switch
 * order must move together; an empty Failure means success. A manual list goes through the same
 * reader whether it arrives as text or as a parsed value. Writing appends to one string owned by
 * the caller: RecordText builds a record's members, while the list and cache writers place their
 * own brackets and commas.
 */
#include "unlocks/unlock_records.hpp"

#include <array>
#include <optional>

#include "readers/json_cursor.hpp"
#include "types/json_write.hpp"
#include "unlocks/manual_json.hpp"

namespace kestrune::unlocks {
namespace {

using readers::JsonCursor;
using Failure = std::optional<std::string>;

// A key's index here is its case number in read_event_json: "tokens" is at 6 and fills out.tokens.
// Inserting or moving a key means shifting event_required and the switch with it.
constexpr std::array<std::string_view, 13> event_keys{"id",    "ts",   "name",   "coin",   "gecko", "slug", "tokens",
                                                      "price", "circ", "allocs", "manual", "docs",  "src"};
// Only manual, docs and src have defaults.
constexpr std::array<bool, 13> event_required{true, true, true, true, true,  true, true,
                                              true, true, true, false, false, false};
constexpr std::array<std::string_view, 3> cache_keys{"ver", "fetched", "events"};
// Only ver may be missing. Unlocks::load counts fetched solely when ver equals cache_version, so a
// cache without it is taken as never fetched.
constexpr std::array<bool, 3> cache_required{false, true, true};

Failure read_event_json(JsonCursor& in, Event& out) {
  return in.record("struct Event", event_keys, event_required, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.id, in.text());
      case 1: return types::assign_read(out.ts, in.i64());
      case 2: return types::assign_read(out.name, in.text());
      case 3: return types::assign_read(out.coin, in.text());
      case 4: return types::assign_read(out.gecko, in.text());
      case 5: return types::assign_read(out.slug, in.text());
      case 6: return types::assign_read(out.tokens, in.f64());
      case 7: return types::assign_read(out.price, in.f64());
      case 8: return types::assign_read(out.circ, in.f64());
      case 9: return read_allocs_json(in, out.allocs);
      case 10: return types::assign_read(out.manual, in.boolean());
      case 11: return types::assign_read(out.docs, in.boolean());
      default: return types::assign_read(out.src, in.text());
    }
  });
}

Failure read_cache_json(JsonCursor& in, Cache& out) {
  return in.record("struct Cache", cache_keys, cache_required, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.ver, in.u32());
      case 1: return types::assign_read(out.fetched, in.i64());
      default:
        // Clearing first makes the events read replace what out held instead of adding to it.
        out.events.clear();
        // Each event is added before it is read, so a failure can leave a partly filled last
        // element in out.
        return in.list([&] { return read_event_json(in, out.events.emplace_back()); });
    }
  });
}

// Appends without clearing, unlike the events in read_cache_json, so out must start empty to end
// up as just the list.
Failure read_manual_list_json(JsonCursor& in, std::vector<Manual>& out) {
  return in.list([&] { return read_manual_json(in, out.emplace_back()); });
}

// The key is copied unescaped, which is right only for plain literals such as the ones passed
// here; string values go through append_json_string.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_allocs(std::string& out, const std::vector<Alloc>& allocs) {
  out += '[';
  for (std::size_t index = 0; index < allocs.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    // This opens a second RecordText on the same string while the event's own is still open. That
    // works because both only append and each tracks its own first member.
    append_alloc(out, allocs[index]);
  }
  out += ']';
}

// The members of one record in field order, with the commas between them.
class RecordText {
public:
  // The brace is opened at once, so each record needs exactly one close() after its last member.
  explicit RecordText(std::string& out) : out_(out) { out_ += '{'; }

  RecordText& text(std::string_view key, std::string_view value) {
    member(key);
    types::append_json_string(out_, value);
    return *this;
  }
  RecordText& i64(std::string_view key, std::int64_t value) {
    member(key);
    types::append_i64(out_, value);
    return *this;
  }
  RecordText& f64(std::string_view key, double value) {
    member(key);
    types::append_f64(out_, value);
    return *this;
  }
  RecordText& flag(std::string_view key, bool value) {
    member(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  RecordText& allocs(std::string_view key, const std::vector<Alloc>& allocs) {
    member(key);
    append_allocs(out_, allocs);
    return *this;
  }
  void close() { out_ += '}'; }

private:
  // Runs before the value is appended, so commas fall between members, with none before the first
  // or after the last.
  void member(std::string_view key) {
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    append_key(out_, key);
  }

  // Borrowed: the string must outlive the writer, which in the chained calls is a temporary that
  // ends with the statement.
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::expected<Event, std::string> read_event_text(std::string_view text) {
  return readers::read_document<Event>(text, read_event_json);
}

std::expected<Cache, std::string> read_cache_text(std::string_view text) {
  return readers::read_document<Cache>(text, read_cache_json);
}

std::expected<std::vector<Manual>, std::string> read_manual_list_text(std::string_view text) {
  return readers::read_document<std::vector<Manual>>(text, read_manual_list_json);
}

std::expected<std::vector<Manual>, std::string> read_manual_list(const boost::json::value& value) {
  return readers::read_value<std::vector<Manual>>(value, read_manual_list_json);
}

void append_alloc(std::string& out, const Alloc& alloc) {
  RecordText(out).text("to", alloc.to).text("cat", alloc.cat).f64("tokens", alloc.tokens).close();
}

// The keys must stay spelled as in event_keys, or the text will not read back through
// read_event_text.
void append_event(std::string& out, const Event& event) {
  RecordText(out)
      .text("id", event.id)
      .i64("ts", event.ts)
      .text("name", event.name)
      .text("coin", event.coin)
      .text("gecko", event.gecko)
      .text("slug", event.slug)
      .f64("tokens", event.tokens)
      .f64("price", event.price)
      .f64("circ", event.circ)
      .allocs("allocs", event.allocs)
      .flag("manual", event.manual)
      .flag("docs", event.docs)
      .text("src", event.src)
      .close();
}

std::string write_event(const Event& event) {
  std::string out;
  append_event(out, event);
  return out;
}

void append_manual(std::string& out, const Manual& entry) {
  RecordText(out)
      .text("id", entry.id)
      .text("coin", entry.coin)
      .text("name", entry.name)
      .i64("ts", entry.ts)
      .f64("tokens", entry.tokens)
      .f64("circ", entry.circ)
      .allocs("allocs", entry.allocs)
      .close();
}

std::string write_manual_list(const std::vector<Manual>& entries) {
  std::string out = "[";
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    append_manual(out, entries[index]);
  }
  out += ']';
  return out;
}

// Put together by hand because RecordText has no member for a list of events; a default Cache
// gives {"ver":0,"fetched":0,"events":[]}. ver is written as given, so the caller must set it to
// cache_version for fetched to count on the next load.
std::string write_cache(const Cache& cache) {
  std::string out = "{";
  append_key(out, "ver");
  out += std::to_string(cache.ver);
  out += ',';
  append_key(out, "fetched");
  types::append_i64(out, cache.fetched);
  out += ',';
  append_key(out, "events");
  out += '[';
  for (std::size_t index = 0; index < cache.events.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    append_event(out, cache.events[index]);
  }
  out += "]}";
  return out;
}

}  // namespace kestrune::unlocks
