/*
 * Chooses one source for the majors and returns at the first that applies, so the order of the
 * steps is the order of preference. The perpetual list is loaded first because the manual list,
 * the ranking and the built-in list are matched against it; its failure ends the call even when a
 * cached ranking exists. Only a newly fetched ranking is written to the cache.
 */
#include "bt/universe/majors.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "bt/universe/coin_ranking.hpp"
#include "bt/universe/perps.hpp"
#include "bt/universe/universe_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {
namespace {

constexpr std::string_view manual_note = "Manual list (settings)";

// The texts of a stored override; other elements are skipped.
std::vector<std::string> override_tickers(const boost::json::array& stored) {
  std::vector<std::string> tickers;
  for (const auto& element : stored) {
    if (element.is_string()) {
      tickers.emplace_back(element.get_string());
    }
  }
  return tickers;
}

// The majors when no ranking could be had: the last cache of any day, else the built-in list.
std::expected<MajorsList, std::string> fallback_majors(const std::optional<boost::json::value>& cached,
                                                       const std::vector<Perp>& perps, const std::string& failure) {
  // A stored entry that cannot be read is an error; it does not lead on to the built-in list.
  if (cached) {
    auto majors = read_majors(stored_list(*cached));
    if (!majors) {
      return std::unexpected(std::move(majors.error()));
    }
    return MajorsList{std::move(*majors),
                      fmt::format("CoinGecko unreachable ({}); showing last cached list", failure)};
  }
  auto majors = majors_of_tickers(built_in_major_tickers(), perps);
  if (majors.size() > majors_kept) {
    majors.resize(majors_kept);
  }
  return MajorsList{std::move(majors),
                    fmt::format("CoinGecko unreachable ({}); showing built-in fallback list", failure)};
}

}  // namespace

UniverseLoad<MajorsList> load_majors(BinanceClient client, db::LockedConnection& db, const types::Clock& wall) {
  auto perps = co_await load_perps(client, db, wall);
  if (!perps) {
    co_return std::unexpected(std::move(perps.error()));
  }
  auto manual = read_stored(db, majors_override_key);
  if (!manual) {
    co_return std::unexpected(std::move(manual.error()));
  }
  // The override is a bare array with no date, so it does not go stale. An empty array still
  // counts and gives an empty list, and majors_kept does not cap a manual list.
  if (*manual && (*manual)->is_array()) {
    co_return MajorsList{majors_of_tickers(override_tickers((*manual)->get_array()), *perps),
                         std::string(manual_note)};
  }
  const auto today = utc_day(wall.now_ms());
  auto cached = read_stored(db, majors_cache_key);
  if (!cached) {
    co_return std::unexpected(std::move(cached.error()));
  }
  // fresh_for is false when nothing is stored, so the double dereference below has a value.
  if (fresh_for(*cached, today)) {
    auto majors = read_majors(stored_list(**cached));
    if (!majors) {
      co_return std::unexpected(std::move(majors.error()));
    }
    co_return MajorsList{std::move(*majors), std::nullopt};
  }
  const auto answer = co_await binance_get_json(std::move(client), majors_ranking_url());
  auto ranked = answer ? majors_from_ranking(*answer, *perps) : std::unexpected(answer.error());
  if (!ranked) {
    // The fallback is not stored, so the next call that gets this far asks CoinGecko again.
    co_return fallback_majors(*cached, *perps, ranked.error());
  }
  if (auto written = store_list(db, majors_cache_key, today, to_array<Major>(*ranked)); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return MajorsList{std::move(*ranked), std::nullopt};
}

}  // namespace kestrune::bt
