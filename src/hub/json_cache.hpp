// The hub's in-memory cache of command answers that cost requests: a text key to the answer and when it was
// stored. An entry stays until the same key is stored again or the budget drops it, least recently used first;
// each caller decides how old an answer may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/json/value.hpp>

#include "aggregate/cache_budget.hpp"
#include "hub/locked.hpp"
#include "types/tradfi.hpp"

namespace kestrune::hub {

// The memory a JSON value holds, near enough for a budget: each value, each object member and each text.
std::size_t json_bytes(const boost::json::value& value);

class JsonCache final : public aggregate::CacheBudget::Member {
public:
  // A budget of its own.
  JsonCache();
  // The shared budget outlives the cache.
  explicit JsonCache(aggregate::CacheBudget& budget);
  ~JsonCache();
  JsonCache(const JsonCache&) = delete;
  JsonCache& operator=(const JsonCache&) = delete;

  // A copy of the answer under key when now_ms − stored_at < max_age_ms (an answer stored "later" than now
  // counts as fresh).
  std::optional<boost::json::value> fresh(std::string_view key, std::int64_t now_ms, std::int64_t max_age_ms);
  // An answer bigger than the whole budget is not kept.
  void store(std::string key, std::int64_t now_ms, boost::json::value answer);

  std::size_t bytes() const;

  std::optional<std::uint64_t> oldest_use() const override;
  void drop_oldest() override;

private:
  struct Entry {
    std::int64_t stored_at = 0;
    boost::json::value answer;
    std::size_t bytes = 0;
    std::uint64_t used = 0;  // the budget's stamp of its last use
  };
  using Entries = std::unordered_map<std::string, Entry, types::TextHash, std::equal_to<>>;

  std::unique_ptr<aggregate::CacheBudget> own_budget_;
  aggregate::CacheBudget& budget_;
  Locked<Entries> entries_;
};

}  // namespace kestrune::hub
