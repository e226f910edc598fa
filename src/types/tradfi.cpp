/*
 * Sorts a venue's listings into classes and keeps the result in a table guarded by a shared mutex.
 * learn_tradfi_symbols builds a complete new map without the lock and passes it to replace, while
 * readers take shared locks. The class values are string views, so they must point to text that
 * outlives the table, as the literals here do.
 */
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

bool is_fixed_index(std::string_view symbol) {
  return std::ranges::find(tradfi_fixed_index_symbols, symbol) != tradfi_fixed_index_symbols.end();
}

}  // namespace

std::optional<std::string_view> classify_tradfi_listing(const TradfiListing& listing) {
  if (listing.contract_type != "TRADIFI_PERPETUAL") {
    return std::nullopt;
  }
  for (const auto& [type, tradfi_class] : underlying_classes) {
    if (listing.underlying_type == type) {
      return tradfi_class;
    }
  }
  // Reached by each underlying type the table above lacks, an unknown one included, so the answer
  // is "stock" unless the base asset is a listed ETF.
  const bool etf = std::ranges::find(tradfi_etf_tickers, listing.base_asset) != tradfi_etf_tickers.end();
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
  // The comparison is strict: a table exactly 3600000 ms old still counts as fresh.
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
  // Tested under the exclusive lock, so a table that another thread learned in the meantime is
  // kept.
  if (!classes_.empty()) {
    return;
  }
  for (const auto symbol : tradfi_fixed_index_symbols) {
    classes_.emplace(symbol, index_class);
  }
}

void learn_tradfi_symbols(std::span<const TradfiListing> listings, TradfiCache& cache, const Clock& clock) {
  TradfiCache::ClassMap classes;
  for (const auto& listing : listings) {
    if (const auto tradfi_class = classify_tradfi_listing(listing); tradfi_class && !listing.symbol.empty()) {
      // When a symbol is listed twice, the later listing that has a class wins.
      classes.insert_or_assign(listing.symbol, *tradfi_class);
    }
  }
  // Runs after the listings and overwrites, so the fixed symbols stay "index" whatever class a
  // listing gave them.
  for (const auto symbol : tradfi_fixed_index_symbols) {
    classes.insert_or_assign(std::string(symbol), index_class);
  }
  cache.replace(std::move(classes), clock.now_ms());
}

}  // namespace kestrune::types
