#include "hub/json_cache.hpp"

#include "types/checked_math.hpp"

namespace kestrune::hub {

std::optional<boost::json::value> JsonCache::fresh(std::string_view key, std::int64_t now_ms,
                                                   std::int64_t max_age_ms) const {
  return entries_.with([&](const auto& entries) -> std::optional<boost::json::value> {
    const auto found = entries.find(key);
    if (found == entries.end() || types::sat_sub(now_ms, found->second.stored_at) >= max_age_ms) {
      return std::nullopt;
    }
    return found->second.answer;
  });
}

void JsonCache::store(std::string key, std::int64_t now_ms, boost::json::value answer) {
  entries_.with([&](auto& entries) { entries.insert_or_assign(std::move(key), Entry{now_ms, std::move(answer)}); });
}

}  // namespace kestrune::hub
