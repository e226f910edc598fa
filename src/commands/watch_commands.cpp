#include "commands/watch_commands.hpp"

#include "hub/hub.hpp"
#include "hub/view_session.hpp"

namespace kestrune::commands {

std::vector<std::string> watchlist(std::shared_ptr<hub::Hub> h) { return h->watched(); }

boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::shared_ptr<hub::Hub> h,
                                                                                  std::string symbol) {
  co_return co_await h->add_symbol(std::move(symbol));
}

void remove_symbol(std::shared_ptr<hub::Hub> h, std::string symbol) { h->remove_symbol(symbol); }

boost::json::value health(std::shared_ptr<hub::Hub> h) { return h->health(); }

void prune_now(std::shared_ptr<hub::Hub> h) { h->prune_now(); }

std::expected<void, std::string> set_view(std::shared_ptr<hub::ViewSession> viewer, std::optional<types::ViewSub> view) {
  return viewer->set(std::move(view));
}

}  // namespace kestrune::commands
