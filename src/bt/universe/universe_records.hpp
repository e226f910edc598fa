// The coin universe's three records, as the trainer's commands reply them and its daily caches keep them: a
// Binance USDT perpetual, a major and a small cap. Each is written as an object; it reads back from an object
// (every member required, others skipped) or from an array of its values in declared order.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::bt {

struct Perp {
  std::string symbol;  // BTCUSDT, 1000PEPEUSDT
  std::string base;    // as Binance writes it, a quantity prefix kept (1000PEPE)
  std::int64_t onboard_ms = 0;  // the listing; 0 when Binance gives none
  bool operator==(const Perp&) const = default;
};

struct Major {
  std::string ticker;  // upper case
  std::string symbol;  // the perpetual that carries it
  std::string name;
  std::int64_t onboard_ms = 0;  // the perpetual's
  bool operator==(const Major&) const = default;
};

struct Coin {
  std::string ticker;
  std::string symbol;
  std::string source;  // "binance" or "bitunix": where its history comes from
  std::int64_t onboard_ms = 0;
  bool operator==(const Coin&) const = default;
};

inline constexpr std::string_view coin_source_binance = "binance";
inline constexpr std::string_view coin_source_bitunix = "bitunix";

boost::json::value to_value(const Perp& perp);
boost::json::value to_value(const Major& major);
boost::json::value to_value(const Coin& coin);

template <class Record>
boost::json::array to_array(std::span<const Record> records) {
  boost::json::array out;
  out.reserve(records.size());
  for (const auto& record : records) {
    out.push_back(to_value(record));
  }
  return out;
}

// A whole list; the first element that does not read fails it with the reader's message.
std::expected<std::vector<Perp>, std::string> read_perps(const boost::json::value& list);
std::expected<std::vector<Major>, std::string> read_majors(const boost::json::value& list);
std::expected<std::vector<Coin>, std::string> read_coins(const boost::json::value& list);

}  // namespace kestrune::bt
