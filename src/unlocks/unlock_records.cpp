#include "unlocks/unlock_records.hpp"

#include <array>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"
#include "unlocks/record_slots.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::array<SlotField, 3> alloc_fields{{{"to"}, {"cat"}, {"tokens"}}};
constexpr std::array<SlotField, 13> event_fields{{{"id"},
                                                  {"ts"},
                                                  {"name"},
                                                  {"coin"},
                                                  {"gecko"},
                                                  {"slug"},
                                                  {"tokens"},
                                                  {"price"},
                                                  {"circ"},
                                                  {"allocs"},
                                                  {"manual", false},
                                                  {"docs", false},
                                                  {"src", false}}};
constexpr std::array<SlotField, 7> manual_fields{{{"id", false},
                                                  {"coin", false},
                                                  {"name", false},
                                                  {"ts", false},
                                                  {"tokens", false},
                                                  {"circ", false},
                                                  {"allocs", false}}};
constexpr std::array<SlotField, 3> cache_fields{{{"ver", false}, {"fetched"}, {"events"}}};

constexpr SlotSpec alloc_spec{"struct Alloc", alloc_fields};
constexpr SlotSpec event_spec{"struct Event", event_fields};
constexpr SlotSpec manual_spec{"struct Manual", manual_fields};
constexpr SlotSpec cache_spec{"struct Cache", cache_fields};

// Reads the slot into member when present; the first failure sticks.
class Fill {
public:
  explicit Fill(const std::vector<const boost::json::value*>& slots) : slots_(slots) {}

  template <class T, class Reader>
  void take(std::size_t index, T& member, Reader reader) {
    if (!error_.empty() || !slots_[index]) {
      return;
    }
    auto read = reader(*slots_[index]);
    if (!read) {
      error_ = std::move(read.error());
      return;
    }
    member = std::move(*read);
  }
  void text(std::size_t index, std::string& member) {
    take(index, member, [](const boost::json::value& v) { return types::read_string(v); });
  }
  void i64(std::size_t index, std::int64_t& member) {
    take(index, member, [](const boost::json::value& v) { return types::read_i64(v); });
  }
  void f64(std::size_t index, double& member) {
    take(index, member, [](const boost::json::value& v) { return types::read_f64(v); });
  }
  void boolean(std::size_t index, bool& member) {
    take(index, member, [](const boost::json::value& v) { return types::read_bool(v); });
  }
  template <class T, class Reader>
  void list(std::size_t index, std::vector<T>& member, Reader reader) {
    take(index, member, [&](const boost::json::value& v) { return types::read_list<T>(v, reader); });
  }

  template <class Record>
  std::expected<Record, std::string> finish(Record record) {
    if (!error_.empty()) {
      return std::unexpected(std::move(error_));
    }
    return record;
  }

private:
  const std::vector<const boost::json::value*>& slots_;
  std::string error_;
};

template <class Record, class Reader>
std::expected<Record, std::string> from_text(std::string_view text, Reader reader) {
  auto parsed = types::parse_record_text(text);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  auto read = reader(*parsed);
  if (!read) {
    return std::unexpected(read.error() + types::text_position(text, text.size()));
  }
  return read;
}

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
    append_alloc(out, allocs[index]);
  }
  out += ']';
}

// The members of one record in field order, with the commas between them.
class RecordText {
public:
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
  void member(std::string_view key) {
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    append_key(out_, key);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::expected<Alloc, std::string> read_alloc(const boost::json::value& value) {
  auto slots = read_slots(value, alloc_spec);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  Alloc alloc;
  Fill fill(*slots);
  fill.text(0, alloc.to);
  fill.text(1, alloc.cat);
  fill.f64(2, alloc.tokens);
  return fill.finish(std::move(alloc));
}

std::expected<Event, std::string> read_event(const boost::json::value& value) {
  auto slots = read_slots(value, event_spec);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  Event event;
  Fill fill(*slots);
  fill.text(0, event.id);
  fill.i64(1, event.ts);
  fill.text(2, event.name);
  fill.text(3, event.coin);
  fill.text(4, event.gecko);
  fill.text(5, event.slug);
  fill.f64(6, event.tokens);
  fill.f64(7, event.price);
  fill.f64(8, event.circ);
  fill.list(9, event.allocs, read_alloc);
  fill.boolean(10, event.manual);
  fill.boolean(11, event.docs);
  fill.text(12, event.src);
  return fill.finish(std::move(event));
}

std::expected<Manual, std::string> read_manual(const boost::json::value& value) {
  auto slots = read_slots(value, manual_spec);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  Manual entry;
  Fill fill(*slots);
  fill.text(0, entry.id);
  fill.text(1, entry.coin);
  fill.text(2, entry.name);
  fill.i64(3, entry.ts);
  fill.f64(4, entry.tokens);
  fill.f64(5, entry.circ);
  fill.list(6, entry.allocs, read_alloc);
  return fill.finish(std::move(entry));
}

std::expected<Cache, std::string> read_cache(const boost::json::value& value) {
  auto slots = read_slots(value, cache_spec);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  Cache cache;
  Fill fill(*slots);
  fill.take(0, cache.ver, [](const boost::json::value& v) { return types::read_u32(v); });
  fill.i64(1, cache.fetched);
  fill.list(2, cache.events, read_event);
  return fill.finish(std::move(cache));
}

std::expected<std::vector<Manual>, std::string> read_manual_list(const boost::json::value& value) {
  return types::read_list<Manual>(value, read_manual);
}

std::expected<Event, std::string> read_event_text(std::string_view text) { return from_text<Event>(text, read_event); }

std::expected<Cache, std::string> read_cache_text(std::string_view text) { return from_text<Cache>(text, read_cache); }

std::expected<std::vector<Manual>, std::string> read_manual_list_text(std::string_view text) {
  return from_text<std::vector<Manual>>(text, read_manual_list);
}

void append_alloc(std::string& out, const Alloc& alloc) {
  RecordText(out).text("to", alloc.to).text("cat", alloc.cat).f64("tokens", alloc.tokens).close();
}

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

std::string write_manual_list(const std::vector<Manual>& entries) {
  std::string out = "[";
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto& entry = entries[index];
    if (index > 0) {
      out += ',';
    }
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
  out += ']';
  return out;
}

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
