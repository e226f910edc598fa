// The faces of the hub that command bodies take instead of the whole hub, each naming only what its rows
// use, so a body's file needs neither the hub's header nor its parts'. The hub implements every face; app
// registers each as command state sharing the hub's ownership, so a body that waits keeps the hub alive.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "types/clock.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"
#include "types/view_sub.hpp"

namespace kestrune::hub {

// Which symbols are watched, and adding or dropping one (hub.hpp says how).
class Watchlist {
public:
  static constexpr std::string_view state_name = "h";
  virtual ~Watchlist() = default;

  virtual std::vector<std::string> watched() const = 0;
  virtual boost::asio::awaitable<std::expected<types::SymbolMeta, std::string>> add_symbol(std::string text) = 0;
  virtual void remove_symbol(const std::string& text) = 0;
};

// The reads that wait on the venues: the chart's candles and older tick history.
class HistoryReads {
public:
  static constexpr std::string_view state_name = "h";
  virtual ~HistoryReads() = default;

  virtual boost::asio::awaitable<std::expected<boost::json::value, std::string>> candles(
      std::string symbol, std::int64_t tf_min, std::optional<std::int64_t> before) = 0;
  virtual boost::asio::awaitable<std::expected<boost::json::value, std::string>> load_history(std::string symbol,
                                                                                             std::int64_t from,
                                                                                             std::int64_t to) = 0;
};

// What this run has seen live, on the hub's clock.
class LiveTape {
public:
  static constexpr std::string_view state_name = "h";
  virtual ~LiveTape() = default;

  virtual std::vector<types::Trade> tape(const std::string& symbol) const = 0;
  virtual std::optional<std::int64_t> live_start(const std::string& symbol) const = 0;
  virtual const types::Clock& clock() const = 0;
};

// The hub's upkeep: the streams' health and trimming to the retention.
class Upkeep {
public:
  static constexpr std::string_view state_name = "h";
  virtual ~Upkeep() = default;

  virtual boost::json::value health() const = 0;
  virtual void prune_now() = 0;
};

// Where each viewer's chart view is recorded; the view sessions set their own through it.
class ViewRecords {
public:
  virtual ~ViewRecords() = default;

  virtual std::expected<void, std::string> set_view(const std::string& client,
                                                    std::optional<types::ViewSub> view) = 0;
};

}  // namespace kestrune::hub
