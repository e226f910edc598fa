// The news services as the program reads them: the Tree and BWEnews streams send one item each on connect and
// stay open, and the Tree history, the BWEnews feed and Telegram's channel pages answer with one item each, so
// every source of the Overview's news card shows an item and a live status.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/http_server.hpp"
#include "net/ws_connection.hpp"

namespace kestrune::e2e {

bool is_news_stream(std::string_view host, std::string_view path);
boost::asio::awaitable<void> run_news_stream(net::WsConnection connection, std::string_view host);

// The answer of a news host, or nothing when `host` is none of them.
std::optional<net::ServerResponse> news_rest(const net::ServerRequest& request, std::string_view host);

}  // namespace kestrune::e2e
