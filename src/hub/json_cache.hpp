// The hub's in-memory cache of command answers that cost requests: a text key to the answer and when it was
// stored. Entries stay until the same key is stored again; each caller decides how old an answer may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/json/value.hpp>

#include "hub/locked.hpp"
#include "types/tradfi.hpp"

namespace kestrune::hub {

class JsonCache {
public:
  // A copy of the answer under key when now_ms − stored_at < max_age_ms (an answer stored "later" than now
  // counts as fresh).
  std::optional<boost::json::value> fresh(std::string_view key, std::int64_t now_ms, std::int64_t max_age_ms) const;
  void store(std::string key, std::int64_t now_ms, boost::json::value answer);

private:
  struct Entry {
    std::int64_t stored_at = 0;
    boost::json::value answer;
  };
  Locked<std::unordered_map<std::string, Entry, types::TextHash, std::equal_to<>>> entries_;
};

}  // namespace kestrune::hub
