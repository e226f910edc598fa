#include "types/tradfi.hpp"

#include <algorithm>
#include <mutex>

namespace kestrune::types {
namespace {

constexpr std::string_view index_class = "index";

struct UnderlyingClass {
  std::string_view underlying_type;
  std::string_view tradfi_class;
};
constexpr std::array<UnderlyingClass, 4> underlying_classes{{
    {"INDEX", index_class},
    {"COMMODITY", "commodity"},
    {"PREMARKET", "preipo"},
    {"FX", "fx"},
}};

std::string_view text_member(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  const auto* text = member == nullptr ? nullptr : member->if_string();
  return text == nullptr ? std::string_view{} : std::string_view(*text);
}

bool is_fixed_index(std::string_view symbol) {
  return std::ranges::find(tradfi_fixed_index_symbols, symbol) != tradfi_fixed_index_symbols.end();
}

}  // namespace

std::optional<std::string_view> classify_tradfi_symbol(const boost::json::value& entry) {
  const auto* object = entry.if_object();
  if (object == nullptr || text_member(*object, "contractType") != "TRADIFI_PERPETUAL") {
    return std::nullopt;
  }
  const auto underlying = text_member(*object, "underlyingType");
  for (const auto& [type, tradfi_class] : underlying_classes) {
    if (underlying == type) {
      return tradfi_class;
    }
  }
  const auto base = text_member(*object, "baseAsset");
  const bool etf = std::ranges::find(tradfi_etf_tickers, base) != tradfi_etf_tickers.end();
  return etf ? std::string_view("etf") : std::string_view("stock");
}

TradfiCache& TradfiCache::instance() {
  static TradfiCache cache;
  return cache;
}

std::optional<std::string_view> TradfiCache::class_of(std::string_view symbol) const {
  {
    std::shared_lock lock(mutex_);
    if (const auto found = classes_.find(symbol); found != classes_.end()) {
      return found->second;
    }
  }
  if (is_fixed_index(symbol)) {
    return index_class;
  }
  return std::nullopt;
}

std::int64_t TradfiCache::learned_at_ms() const {
  std::shared_lock lock(mutex_);
  return learned_at_ms_;
}

TradfiCache::ClassMap TradfiCache::snapshot() const {
  std::shared_lock lock(mutex_);
  return classes_;
}

bool TradfiCache::needs_refresh(std::int64_t now_ms) const {
  std::shared_lock lock(mutex_);
  return classes_.empty() || now_ms - learned_at_ms_ > max_age_ms;
}

void TradfiCache::replace(ClassMap classes, std::int64_t learned_ms) {
  std::unique_lock lock(mutex_);
  classes_.swap(classes);
  learned_at_ms_ = learned_ms;
  lock.unlock();
  // The old table is freed here, outside the lock.
}

void TradfiCache::fall_back_to_fixed_indexes() {
  std::unique_lock lock(mutex_);
  if (!classes_.empty()) {
    return;
  }
  for (const auto symbol : tradfi_fixed_index_symbols) {
    classes_.emplace(symbol, index_class);
  }
}

void learn_tradfi_symbols(const boost::json::value& document, TradfiCache& cache, const Clock& clock) {
  TradfiCache::ClassMap classes;
  const auto* object = document.if_object();
  const auto* symbols = object == nullptr ? nullptr : object->if_contains("symbols");
  if (symbols != nullptr && symbols->is_array()) {
    for (const auto& entry : symbols->get_array()) {
      const auto* fields = entry.if_object();
      const auto* symbol = fields == nullptr ? nullptr : fields->if_contains("symbol");
      if (symbol == nullptr || !symbol->is_string()) {
        continue;
      }
      if (const auto tradfi_class = classify_tradfi_symbol(entry)) {
        classes.insert_or_assign(std::string(symbol->get_string()), *tradfi_class);
      }
    }
  }
  for (const auto symbol : tradfi_fixed_index_symbols) {
    classes.insert_or_assign(std::string(symbol), index_class);
  }
  cache.replace(std::move(classes), clock.now_ms());
}

}  // namespace kestrune::types
