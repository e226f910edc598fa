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
class Hub;
class ViewSession;
}

namespace kestrune::commands {

std::vector<std::string> watchlist(std::shared_ptr<hub::Hub> h);
// The symbol's instrument metadata once it is watched, or the hub's reason it cannot be.
boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::shared_ptr<hub::Hub> h,
                                                                                  std::string symbol);
void remove_symbol(std::shared_ptr<hub::Hub> h, std::string symbol);
boost::json::value health(std::shared_ptr<hub::Hub> h);
void prune_now(std::shared_ptr<hub::Hub> h);
// None clears the caller's view: the window's, or a remote browser's own.
std::expected<void, std::string> set_view(std::shared_ptr<hub::ViewSession> viewer, std::optional<types::ViewSub> view);

}  // namespace kestrune::commands
