// What every universe loader takes and gives: the Binance client, the trainer state's replay database behind
// its lock and its wall clock (both outlive the call; the lock is taken for one settings read or write at a
// time, never across a request), and a list or the reason there is none.
#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bt/binance/binance_client.hpp"
#include "bt/universe/universe_records.hpp"

namespace kestrune::types {
class Clock;
}  // namespace kestrune::types

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

template <class T>
using UniverseLoad = boost::asio::awaitable<std::expected<T, std::string>>;

}  // namespace kestrune::bt
