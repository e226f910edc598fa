/*
 * Hands each page request to the hub object that does the work, one call apiece, adding no checks
 * and keeping no state.
 */
#include "commands/watch_commands.hpp"

#include "hub/hub_faces.hpp"
#include "hub/view_session.hpp"

namespace kestrune::commands {

std::vector<std::string> watchlist(const hub::Watchlist& watch) { return watch.watched(); }

boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::shared_ptr<hub::Watchlist> watch,
                                                                                  std::string symbol) {
  // The coroutine frame owns watch, so the watchlist outlives a suspended add even if the caller
  // lets go of it.
  co_return co_await watch->add_symbol(std::move(symbol));
}

void remove_symbol(hub::Watchlist& watch, std::string symbol) { watch.remove_symbol(symbol); }

boost::json::value health(const hub::Upkeep& upkeep) { return upkeep.health(); }

void prune_now(hub::Upkeep& upkeep) { upkeep.prune_now(); }

std::expected<void, std::string> set_view(std::shared_ptr<hub::ViewSession> viewer, std::optional<types::ViewSub> view) {
  return viewer->set(std::move(view));
}

}  // namespace kestrune::commands
