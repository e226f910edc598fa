// One depth-stream connection of the fakes: a depthUpdate of the symbol's book every update id, each taking
// on from the one before, until the client leaves. A drop fault on Binance ends it with a close frame; a
// depth-gap fault leaves one update out, so the next event does not take on from the last one sent.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "fake_symbols.hpp"
#include "net/ws_connection.hpp"
#include "stream_book.hpp"

namespace kestrune::e2e {

// Ends when the client leaves; pings are answered by the connection itself. For the fakes' streams that send
// without listening.
boost::asio::awaitable<void> read_until_closed(net::WsConnection& connection);

// Runs on the connection's strand; the symbol and the book outlive it.
boost::asio::awaitable<void> run_depth_session(net::WsConnection connection, const FakeSymbol& symbol,
                                               StreamBook& book);

}  // namespace kestrune::e2e
