// The unlock records and their JSON forms: written compact in field order, read from an object or an array by
// position with no conversion between JSON types. Lists are arrays of the records.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::unlocks {

struct Alloc {
  std::string to;
  std::string cat;
  double tokens = 0;
  bool operator==(const Alloc&) const = default;
};

struct Event {
  std::string id;
  std::int64_t ts = 0;
  std::string name;
  std::string coin;
  std::string gecko;
  std::string slug;
  double tokens = 0;
  double price = 0;
  double circ = 0;
  std::vector<Alloc> allocs;
  bool manual = false;
  bool docs = false;
  std::string src;
  bool operator==(const Event&) const = default;
};

struct Manual {
  std::string id;
  std::string coin;
  std::string name;
  std::int64_t ts = 0;
  double tokens = 0;
  double circ = 0;
  std::vector<Alloc> allocs;
  bool operator==(const Manual&) const = default;
};

// A document-derived entry: the entry, its document and the coin's price as the finder saw it.
struct DocUnlock {
  Manual entry;
  std::string src;
  double price = 0;
  bool operator==(const DocUnlock&) const = default;
};

// The last calendar download; ver 2 is the only version whose fetched time counts.
inline constexpr std::uint32_t cache_version = 2;
struct Cache {
  std::uint32_t ver = 0;
  std::int64_t fetched = 0;
  std::vector<Event> events;
  bool operator==(const Cache&) const = default;
};

// From stored text: a key met twice is refused, and a failure gives its position.
std::expected<Event, std::string> read_event_text(std::string_view text);
std::expected<Cache, std::string> read_cache_text(std::string_view text);
std::expected<std::vector<Manual>, std::string> read_manual_list_text(std::string_view text);

// From a parsed value (the manual-list command's argument): the same rules, failures without a position.
std::expected<std::vector<Manual>, std::string> read_manual_list(const boost::json::value& value);

void append_alloc(std::string& out, const Alloc& alloc);
void append_event(std::string& out, const Event& event);
void append_manual(std::string& out, const Manual& entry);
std::string write_event(const Event& event);
std::string write_cache(const Cache& cache);
std::string write_manual_list(const std::vector<Manual>& entries);

}  // namespace kestrune::unlocks
