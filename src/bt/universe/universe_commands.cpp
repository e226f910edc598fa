/*
 * Wraps the loaders as commands: a command awaits its loader, passes an error on as text and turns
 * the records into JSON. bt_set_majors_override differs, as it changes a setting at once, with no
 * request and no look at the perpetual list. What it stores under majors_override_key takes effect
 * when load_majors next reads it.
 */
#include "bt/universe/universe_commands.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bt/db/locked_connection.hpp"
#include "bt/db/settings.hpp"
#include "bt/universe/majors.hpp"
#include "bt/universe/perps.hpp"
#include "bt/universe/resolve_ticker.hpp"
#include "bt/universe/small_caps.hpp"

namespace kestrune::bt {

UniverseLoad<boost::json::value> bt_get_majors(BinanceClient client, db::LockedConnection& db,
                                               const types::Clock& wall) {
  const auto loaded = co_await load_majors(std::move(client), db, wall);
  if (!loaded) {
    co_return std::unexpected(loaded.error());
  }
  boost::json::object reply;
  reply["majors"] = to_array(std::span<const Major>(loaded->majors));
  // The member is present either way, null for a ranking, so a reader need not test for it.
  reply["note"] = loaded->note ? boost::json::value(*loaded->note) : boost::json::value(nullptr);
  co_return reply;
}

UniverseLoad<boost::json::value> bt_list_shitcoins(BinanceClient binance, BitunixClient bitunix,
                                                   db::LockedConnection& db, const types::Clock& wall) {
  const auto loaded = co_await load_shitcoins(std::move(binance), std::move(bitunix), db, wall);
  if (!loaded) {
    co_return std::unexpected(loaded.error());
  }
  co_return to_array(std::span<const Coin>(*loaded));
}

UniverseLoad<boost::json::value> bt_resolve_symbol(BinanceClient client, db::LockedConnection& db,
                                                   const types::Clock& wall, std::string ticker) {
  const auto perps = co_await load_perps(std::move(client), db, wall);
  if (!perps) {
    co_return std::unexpected(perps.error());
  }
  const auto perp = resolve_ticker(*perps, ticker);
  // A ticker without a perpetual is a successful null reply; an error means that the list itself
  // could not be had.
  co_return perp ? to_value(*perp) : boost::json::value(nullptr);
}

std::expected<boost::json::value, std::string> bt_set_majors_override(db::LockedConnection& db,
                                                                      std::optional<std::vector<std::string>> tickers) {
  auto written = db.step([&](db::Connection& conn) {
    // No value and an empty list differ: the first deletes the override, the second stores an
    // empty array, which load_majors takes as a manual list with no majors.
    if (!tickers) {
      return db::delete_majors_override(conn);
    }
    boost::json::array list;
    for (auto& ticker : *tickers) {
      list.emplace_back(std::move(ticker));
    }
    return db::set_setting(conn, majors_override_key, list);
  });
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  return boost::json::value(nullptr);
}

}  // namespace kestrune::bt
