// The watchlist, the window's view and the hub's upkeep as the page asks for them.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "types/market_records.hpp"
#include "types/view_sub.hpp"

namespace kestrune::hub {
class Upkeep;
class ViewSession;
class Watchlist;
}

namespace kestrune::commands {

std::vector<std::string> watchlist(const hub::Watchlist& watch);
// The symbol's instrument metadata once it is watched, or the hub's reason it cannot be.
boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::shared_ptr<hub::Watchlist> watch,
                                                                                  std::string symbol);
void remove_symbol(hub::Watchlist& watch, std::string symbol);
boost::json::value health(const hub::Upkeep& upkeep);
void prune_now(hub::Upkeep& upkeep);
// None clears the caller's view: the window's, or a remote browser's own.
std::expected<void, std::string> set_view(std::shared_ptr<hub::ViewSession> viewer, std::optional<types::ViewSub> view);

}  // namespace kestrune::commands
