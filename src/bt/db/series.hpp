// The market series the trainer's panel reads at the replay cursor, never past it: mark, index and premium closes
// per minute, funding settlements and futures statistics. Stores are one transaction each and replace rows
// under the same key, so an overlapping page stored again is harmless.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bt::db {

struct Connection;

struct PriceClose {
  std::int64_t open_time = 0;
  double close = 0;
  bool operator==(const PriceClose&) const = default;
};

struct FundingSettlement {
  std::int64_t funding_time = 0;
  double rate = 0;
  bool operator==(const FundingSettlement&) const = default;
};

struct FuturesDataRow {
  std::int64_t ts = 0;  // start of the statistic's period
  double v1 = 0;
  std::optional<double> v2;
  bool operator==(const FuturesDataRow&) const = default;
};

std::expected<void, std::string> store_price_1m(Connection& conn, std::string_view symbol, std::string_view kind,
                                                std::span<const PriceClose> rows);
// The closes of the minutes that closed by `to`: open_time in [from, to - 60000].
std::expected<std::vector<double>, std::string> load_price_1m_closes(Connection& conn, std::string_view symbol,
                                                                     std::string_view kind, std::int64_t from,
                                                                     std::int64_t to);
// The last minute that closed by `t`.
std::expected<std::optional<PriceClose>, std::string> price_1m_close_at(Connection& conn, std::string_view symbol,
                                                                        std::string_view kind, std::int64_t t);

std::expected<void, std::string> store_funding_history(Connection& conn, std::string_view symbol,
                                                       std::span<const FundingSettlement> rows);
// Up to `n` latest settlements at or before `t`, oldest first.
std::expected<std::vector<FundingSettlement>, std::string> load_funding_before(Connection& conn,
                                                                               std::string_view symbol,
                                                                               std::int64_t t, std::int64_t n);
// The settlements in (from, to], ascending.
std::expected<std::vector<FundingSettlement>, std::string> load_funding_between(Connection& conn,
                                                                                std::string_view symbol,
                                                                                std::int64_t from, std::int64_t to);

std::expected<void, std::string> store_futures_data(Connection& conn, std::string_view symbol, std::string_view kind,
                                                    std::span<const FuturesDataRow> rows);
// Up to `n` latest rows whose period of `step_ms` ended by `t`, oldest first.
std::expected<std::vector<FuturesDataRow>, std::string> load_futures_data_before(Connection& conn,
                                                                                 std::string_view symbol,
                                                                                 std::string_view kind,
                                                                                 std::int64_t step_ms,
                                                                                 std::int64_t t, std::int64_t n);

}  // namespace kestrune::bt::db
