// The user-alert engine: the definitions, the log of fired alerts and the evaluation state, each under its own
// lock and never two at once. Live trades are checked against the price and whale alerts of their symbol; the
// other kinds are checked by a periodic pass over the market. Every firing goes through fire(), which applies
// enabled, cooldown and once, stores "alerts" and "alertlog" and emits "alert".
#pragma once

#include <string_view>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "alerts/alert_def.hpp"
#include "alerts/alert_market.hpp"
#include "store/store.hpp"
#include "types/clock.hpp"
#include "types/footprint.hpp"
#include "types/trade.hpp"

namespace kestrune::alerts {

inline constexpr std::size_t alert_log_capacity = 300;
// A day of minutes and some room for late trades, per symbol.
inline constexpr std::size_t minute_ring_capacity = 1500;

using Emitter = std::function<void(std::string event, boost::json::value payload)>;

// One firing: the "alert" event's payload and one entry of the log.
struct FiredAlert {
  std::string id;
  std::string kind;
  std::string msg;
  std::string symbol;
  std::int64_t ts = 0;

  boost::json::value to_value() const;  // {"id", "kind", "msg", "symbol", "ts"}
};

class Alerts {
public:
  static constexpr std::string_view state_name = "h";

  // Reads "alerts" and "alertlog"; a missing or unreadable text reads as empty and stays stored until the next
  // change. The stored log is taken whole, even beyond the capacity. Both must outlive the state.
  Alerts(std::shared_ptr<store::Store> store, const types::Clock& clock);
  Alerts(const Alerts&) = delete;
  Alerts& operator=(const Alerts&) = delete;

  // Until an emitter is installed firings are only logged and stored.
  void set_emitter(Emitter emitter);

  // Replaces the first definition with the same id in place, or appends; then stores the list.
  void save(AlertDef def);
  // Removes every definition with the id and stores the list, also when none had it.
  void remove(const std::string& id);
  void persist();
  std::vector<AlertDef> list() const;
  // Newest first.
  std::vector<boost::json::value> log() const;
  void clear_log();

  // Fires the first definition with the id unless it is missing, disabled or cooling down; true when it fired.
  bool fire(const std::string& id, std::string msg);

  // The per-trade checks of live trades: the symbol's minute ring, then its price and whale alerts.
  void on_trade(const types::Trade& trade);
  void on_trades(std::span<const types::Trade> trades);
  // One pass of the other kinds over the market; only oi_spike reads the store.
  void evaluate(const AlertMarket& market);

  // (start price, newest price) of the symbol's ring over the window_min minutes before its newest entry, when
  // the entries cover at least half of that window.
  std::optional<std::pair<double, double>> price_change_window(const std::string& symbol,
                                                               std::int64_t window_min) const;

private:
  enum class TradeKind { whale, price_above, price_below };
  // An enabled per-trade definition as the trade path reads it, its threshold read once.
  struct TradeRule {
    std::string id;
    TradeKind kind{};
    double threshold = 0;
  };
  using TradeIndex = std::unordered_map<std::string, std::vector<TradeRule>>;
  using MinuteRing = std::deque<std::pair<std::int64_t, double>>;

  void persist_locked();
  // Publishes the per-trade rules of the definitions; under the definitions lock.
  void rebuild_index_locked();
  void record_closes(std::span<const types::Trade> trades);
  void check_rules(const std::vector<TradeRule>& rules, const types::Trade& trade);
  // The current bar of each symbol and length, read once per pass however many alerts watch it.
  struct CurrentBar {
    std::optional<types::FootprintBar> bar;
    double row_size = 0;
  };
  using PassBars = std::map<std::pair<std::string, std::int64_t>, CurrentBar>;
  void evaluate_one(const AlertDef& def, const AlertMarket& market, std::int64_t now, PassBars& bars);
  void evaluate_bar(const AlertDef& def, const AlertMarket& market, std::int64_t now, PassBars& bars);
  void evaluate_oi_spike(const AlertDef& def, std::int64_t now);

  std::shared_ptr<store::Store> store_;
  const types::Clock& clock_;

  mutable std::mutex defs_mutex_;
  std::vector<AlertDef> defs_;
  // Read by every live trade without a lock: a copy-on-write snapshot of the per-trade rules by symbol.
  std::atomic<std::shared_ptr<const TradeIndex>> trade_index_;

  mutable std::mutex log_mutex_;
  std::deque<boost::json::value> log_;

  mutable std::mutex closes_mutex_;
  std::unordered_map<std::string, MinuteRing> minute_closes_;

  std::mutex prices_mutex_;
  // Per price alert id, the last price of each trade source; never shrinks.
  std::unordered_map<std::string, std::array<std::optional<double>, 16>> last_prices_;

  std::mutex bar_fired_mutex_;
  std::unordered_map<std::string, std::int64_t> bar_fired_;  // id -> start of the bar it last fired in

  std::mutex emitter_mutex_;
  Emitter emitter_;
};

// What the alert commands refuse to save: a whale alert whose notional is not above 0 would fire, notify and
// rewrite the stored texts on every trade of its symbol.
std::expected<void, std::string> check_savable(const AlertDef& def);

// The sorted, distinct symbols of the enabled definitions stored under "alerts"; none when it is unreadable.
std::vector<std::string> alerted_symbols(store::Store& store);

}  // namespace kestrune::alerts
