/*
 * Finds one symbol in an exchange-information answer and condenses its filters into lot size, tick
 * size, minimum notional and price precision. A small cache keeps the last whole answer, so that
 * lookups for other symbols can use it while it is fresh. The caller supplies the clock to both
 * cache calls, and should use the same one.
 */
#include "adapters/binance/binance_meta.hpp"

#include <fmt/format.h>

#include "readers/lenient_json.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

// "notional" when it is the greater, else "minNotional"; a missing or unreadable one reads as 0.
double min_notional_of(const boost::json::value& filter) {
  const double notional = readers::json_f64(filter, "notional");
  const double min_notional = readers::json_f64(filter, "minNotional");
  return notional > min_notional ? notional : min_notional;
}

// The result points into `answer` and lives no longer than it does. The comparison is
// case-sensitive and the first match wins.
const boost::json::object* listed_symbol(const boost::json::value& answer, const std::string& symbol) {
  const auto* object = answer.if_object();
  const auto* symbols = object == nullptr ? nullptr : object->if_contains("symbols");
  if (symbols == nullptr || !symbols->is_array()) {
    return nullptr;
  }
  for (const auto& element : symbols->get_array()) {
    const auto* entry = element.if_object();
    const auto* name = entry == nullptr ? nullptr : entry->if_contains("symbol");
    if (name != nullptr && name->is_string() && name->get_string() == symbol) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<types::SymbolMeta, std::string> parse_exchange_info(const boost::json::value& answer,
                                                                  const std::string& symbol) {
  const auto* entry = listed_symbol(answer, symbol);
  if (entry == nullptr) {
    return std::unexpected(fmt::format("binance: unknown symbol {}", symbol));
  }
  types::SymbolMeta meta{.symbol = symbol, .contract_size = 1.0};
  if (const auto* filters = entry->if_contains("filters"); filters != nullptr && filters->is_array()) {
    for (const auto& filter : filters->get_array()) {
      const auto* fields = filter.if_object();
      const auto* kind = fields == nullptr ? nullptr : fields->if_contains("filterType");
      if (kind == nullptr || !kind->is_string()) {
        continue;
      }
      const auto& type = kind->get_string();
      if (type == "LOT_SIZE") {
        meta.lot_size = readers::json_f64(filter, "stepSize");
      } else if (type == "PRICE_FILTER") {
        meta.tick_size = readers::json_f64(filter, "tickSize");
      } else if (type == "MIN_NOTIONAL" || type == "NOTIONAL") {
        // The two filter kinds name their minimum differently, so both names are read whichever
        // kind this is: 5 and a missing one give 5.
        meta.min_notional = min_notional_of(filter);
      }
    }
  }
  // Derived after the loop, when the last PRICE_FILTER has settled the tick size.
  meta.price_precision = types::step_decimals(meta.tick_size);
  return meta;
}

std::optional<boost::json::value> ExchangeInfoCache::fresh(std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  // An answer stored at 1000 is served up to 600999 and refused from 601000. A clock that went
  // backwards gives a negative age, which counts as fresh.
  if (!answer_ || now_ms - stored_ms_ > max_age_ms) {
    return std::nullopt;
  }
  // The copy is made while the lock is held, so a later store() cannot change what the caller got.
  return *answer_;
}

void ExchangeInfoCache::store(boost::json::value answer, std::int64_t now_ms) {
  // Answer and time change under one lock, so fresh() never pairs a new answer with an old time.
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
  stored_ms_ = now_ms;
}

}  // namespace kestrune::adapters
