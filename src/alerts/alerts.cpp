/*
 * Keeps the alert definitions and the log of firings in memory and writes them back to the store
 * on each change. The constructor loads both and publishes the first index of trade rules; later
 * edits change the list under its lock, rebuild that index and store the list. A firing passes
 * through three stages, each under its own lock: the definition is checked and updated, the log is
 * extended and stored, and the emitter is called.
 */
#include "alerts/alerts.hpp"

#include <algorithm>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "alerts/alert_checks.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::alerts {
namespace {

constexpr std::string_view alerts_key = "alerts";
constexpr std::string_view alert_log_key = "alertlog";

std::vector<AlertDef> stored_defs(store::Store& store) {
  const auto text = store.kv_get(std::string(alerts_key));
  if (!text) {
    return {};
  }
  auto defs = read_alert_defs_json(*text);
  // An unreadable text counts as no definitions, so one bad element empties the whole list.
  return defs ? std::move(*defs) : std::vector<AlertDef>{};
}

std::deque<boost::json::value> stored_log(store::Store& store) {
  const auto text = store.kv_get(std::string(alert_log_key));
  if (!text) {
    return {};
  }
  // With the error code, malformed text is reported through it instead of by an exception, and the
  // log starts empty.
  boost::system::error_code error;
  auto value = boost::json::parse(*text, error);
  auto* list = error ? nullptr : value.if_array();
  if (list == nullptr) {
    return {};
  }
  return {std::make_move_iterator(list->begin()), std::make_move_iterator(list->end())};
}

// now − last_fired < cooldown_s × 1000; a product or difference beyond 64 bits counts as still cooling down.
bool cooling_down(std::int64_t now, const AlertDef& def) {
  std::int64_t cooldown_ms = 0;
  std::int64_t since = 0;
  if (__builtin_mul_overflow(def.cooldown_s, std::int64_t{1000}, &cooldown_ms) ||
      __builtin_sub_overflow(now, def.last_fired, &since)) {
    return true;
  }
  // With a cooldown of 60 and a last firing at 1000000, a time of 1059999 is still refused and
  // 1060000 is allowed. A cooldown of 0 refuses only when the clock has gone back behind the last
  // firing.
  return since < cooldown_ms;
}

}  // namespace

boost::json::value FiredAlert::to_value() const {
  return boost::json::object{{"id", id}, {"kind", kind}, {"msg", msg}, {"symbol", symbol}, {"ts", ts}};
}

Alerts::Alerts(std::shared_ptr<store::Store> store, const types::Clock& clock)
    : store_(std::move(store)), clock_(clock), defs_(stored_defs(*store_)), log_(stored_log(*store_)) {
  std::lock_guard lock(defs_mutex_);
  // Has to run before the first trade: on_trades uses the loaded index without testing it for
  // null.
  rebuild_index_locked();
}

void Alerts::set_emitter(Emitter emitter) {
  std::lock_guard lock(emitter_mutex_);
  emitter_ = std::move(emitter);
}

void Alerts::save(AlertDef def) {
  std::lock_guard lock(defs_mutex_);
  // A replacement takes over everything in the new definition, last_fired and fired_count
  // included, so it can restart or extend a cooldown.
  const auto same = std::ranges::find(defs_, def.id, &AlertDef::id);
  if (same != defs_.end()) {
    *same = std::move(def);
  } else {
    defs_.push_back(std::move(def));
  }
  rebuild_index_locked();
  persist_locked();
}

void Alerts::remove(const std::string& id) {
  std::lock_guard lock(defs_mutex_);
  std::erase_if(defs_, [&](const AlertDef& def) { return def.id == id; });
  rebuild_index_locked();
  persist_locked();
}

void Alerts::persist() {
  std::lock_guard lock(defs_mutex_);
  persist_locked();
}

// The write stays under the lock, so that of two concurrent changes the later list is the one stored.
void Alerts::persist_locked() {
  std::string text;
  write_alert_defs_json(defs_, text);
  store_->kv_set(std::string(alerts_key), text);
}

void Alerts::rebuild_index_locked() {
  // Builds a fresh index instead of changing the published one, which trade threads may be reading
  // without a lock.
  auto index = std::make_shared<TradeIndex>();
  for (const auto& def : defs_) {
    if (!def.enabled) {
      continue;
    }
    std::optional<TradeRule> rule;
    if (def.kind == "whale") {
      rule = TradeRule{def.id, TradeKind::whale, param_num(def.params, "notional")};
    } else if (def.kind == "price_above") {
      rule = TradeRule{def.id, TradeKind::price_above, param_num(def.params, "price")};
    } else if (def.kind == "price_below") {
      rule = TradeRule{def.id, TradeKind::price_below, param_num(def.params, "price")};
    }
    if (rule) {
      (*index)[def.symbol].push_back(std::move(*rule));
    }
  }
  trade_index_.store(std::move(index));
}

std::vector<AlertDef> Alerts::list() const {
  std::lock_guard lock(defs_mutex_);
  return defs_;
}

std::vector<boost::json::value> Alerts::log() const {
  std::lock_guard lock(log_mutex_);
  return {log_.begin(), log_.end()};
}

void Alerts::clear_log() {
  {
    std::lock_guard lock(log_mutex_);
    log_.clear();
  }
  store_->kv_set(std::string(alert_log_key), "[]");
}

bool Alerts::fire(const std::string& id, std::string msg) {
  const auto now = clock_.now_ms();
  FiredAlert fired{.id = id, .msg = std::move(msg), .ts = now};
  {
    // Check and update share one lock, so of two threads firing the same alert the second sees the
    // new last_fired or the cleared enabled flag.
    std::lock_guard lock(defs_mutex_);
    const auto def = std::ranges::find(defs_, id, &AlertDef::id);
    if (def == defs_.end() || !def->enabled || cooling_down(now, *def)) {
      return false;
    }
    def->last_fired = now;
    def->fired_count = types::sat_add(def->fired_count, 1);
    if (def->once) {
      def->enabled = false;
      // Takes the spent alert out of the trade rules at once, so later trades no longer reach it.
      rebuild_index_locked();
    }
    // Copied while the lock is held, because the iterator may not be used once another thread can
    // change the list.
    fired.symbol = def->symbol;
    fired.kind = def->kind;
    persist_locked();
  }
  auto payload = fired.to_value();
  {
    std::lock_guard lock(log_mutex_);
    // Stores a copy, as the payload itself is moved into the emitter below.
    log_.push_front(payload);
    // A loop, because the log loaded at the start may exceed the capacity: with 305 stored
    // entries, the first firing makes 306 and drops six.
    while (log_.size() > alert_log_capacity) {
      log_.pop_back();
    }
    std::string text = "[";
    for (const auto& entry : log_) {
      if (text.size() > 1) {
        text += ',';
      }
      text += types::write_json(entry);
    }
    text += ']';
    store_->kv_set(std::string(alert_log_key), text);
  }
  // The emitter runs under this lock, so it must not call set_emitter or fire on the same thread;
  // either would wait for itself.
  std::lock_guard lock(emitter_mutex_);
  if (emitter_) {
    emitter_("alert", std::move(payload));
  }
  return true;
}

std::expected<void, std::string> check_savable(const AlertDef& def) {
  // Written as a negation so that NaN is refused along with 0 and negative values.
  if (def.kind == "whale" && !(param_num(def.params, "notional") > 0)) {
    return std::unexpected(std::string("a whale alert needs a notional above 0"));
  }
  return {};
}

std::vector<std::string> alerted_symbols(store::Store& store) {
  std::vector<std::string> symbols;
  for (auto& def : stored_defs(store)) {
    if (def.enabled) {
      symbols.push_back(std::move(def.symbol));
    }
  }
  // unique only joins neighbours, so equal symbols have to be sorted together first.
  std::ranges::sort(symbols);
  const auto repeated = std::ranges::unique(symbols);
  symbols.erase(repeated.begin(), repeated.end());
  return symbols;
}

}  // namespace kestrune::alerts
