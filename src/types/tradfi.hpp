// Classes of the traditional-finance perpetuals that Binance USD-M lists ("TRADIFI_PERPETUAL"), and the
// process-wide table from symbol to class that the market list and statistics label them with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "types/clock.hpp"

namespace kestrune::types {

// Base assets classed "etf", compared exactly.
inline constexpr std::array<std::string_view, 34> tradfi_etf_tickers{
    "QQQ",  "SPY",  "IWM",  "DIA",  "EWY",  "EWJ",  "EWT",  "EWZ",  "XLE",  "XBI",  "SMH",  "GDX",
    "GLD",  "SLV",  "URNM", "UVXY", "BITO", "TMF",  "TBT",  "SOXL", "SOXS", "TQQQ", "SQQQ", "TZA",
    "KORU", "NVDL", "TSLL", "MSTU", "MUU",  "SKUU", "SKDD", "CSOPSKHYNIX2L", "CSOPSAMSUNG2L", "KODEX200"};

// Always "index", whatever a document says.
inline constexpr std::array<std::string_view, 2> tradfi_fixed_index_symbols{"US100USDT", "US500USDT"};

// What a venue lists of one contract that says whether and how it follows a traditional market.
struct TradfiListing {
  std::string symbol;
  std::string contract_type;    // "TRADIFI_PERPETUAL" for one that does
  std::string underlying_type;  // "INDEX", "COMMODITY", "PREMARKET", "FX", or a stock's or a fund's
  std::string base_asset;
};

// "index", "commodity", "preipo", "fx", "etf" or "stock"; none when it is not a TradFi perpetual.
std::optional<std::string_view> classify_tradfi_listing(const TradfiListing& listing);

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

class TradfiCache {
public:
  static constexpr std::string_view state_name = "h";

  using ClassMap = std::unordered_map<std::string, std::string_view, TextHash, std::equal_to<>>;

  // Rebuilt after this long.
  static constexpr std::int64_t max_age_ms = 3600000;

  // The process's table, created empty on first use.
  static TradfiCache& instance();

  // The symbol's class; the fixed index symbols answer "index" even while the table lacks them.
  std::optional<std::string_view> class_of(std::string_view symbol) const;
  std::int64_t learned_at_ms() const;
  ClassMap snapshot() const;
  // Empty, or learned more than max_age_ms before now.
  bool needs_refresh(std::int64_t now_ms) const;

  // Swaps in a table built elsewhere; the lock is held only for the swap.
  void replace(ClassMap classes, std::int64_t learned_ms);
  // When fetching the document failed and nothing was ever learned: the fixed index symbols alone, with the
  // time left as it was so the next use tries again.
  void fall_back_to_fixed_indexes();

private:
  mutable std::shared_mutex mutex_;
  ClassMap classes_;
  std::int64_t learned_at_ms_ = 0;
};

// Replaces the table with the classes of every listing of a venue's list plus the fixed index symbols.
void learn_tradfi_symbols(std::span<const TradfiListing> listings, TradfiCache& cache = TradfiCache::instance(),
                          const Clock& clock = system_clock());

}  // namespace kestrune::types
