/*
 * Converts parsed JSON into typed rows with two grades of strictness: a bad "id" or "symbol" fails
 * the row, while a bad optional member is just left empty. The list reader runs the row reader
 * over each element and lets `unread` decide whether a failed row is skipped or ends the whole
 * read. A wrong shape comes back as an error text, not as an exception.
 */
#include "services/coingecko/market_rows.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

namespace kestrune::services::coingecko {
namespace {

// Only presence and type are checked, so an empty text passes.
std::expected<std::string, std::string> required_text(const boost::json::object& row, std::string_view key) {
  const auto* value = row.if_contains(key);
  if (value == nullptr) {
    return std::unexpected(fmt::format("no \"{}\"", key));
  }
  if (!value->is_string()) {
    return std::unexpected(fmt::format("\"{}\" is not a text", key));
  }
  return std::string(value->get_string());
}

// A missing name and an empty one look the same to the caller.
std::string text_or_empty(const boost::json::object& row, std::string_view key) {
  const auto* value = row.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// A number past the float range parses as an infinity, which no caller could use.
std::optional<double> finite_number(const boost::json::object& row, std::string_view key) {
  const auto* value = row.if_contains(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  // Boost.JSON keeps a number in one of three kinds: 1.5 is a double, 42 an int64, and a whole
  // number past the int64 range a uint64. All three must be tried, or a price written as 42 would
  // be lost. A JSON null matches none and falls through to the end.
  if (const auto* f = value->if_double()) {
    return std::isfinite(*f) ? std::optional(*f) : std::nullopt;
  }
  if (const auto* i = value->if_int64()) {
    return static_cast<double>(*i);
  }
  if (const auto* u = value->if_uint64()) {
    return static_cast<double>(*u);
  }
  return std::nullopt;
}

}  // namespace

std::expected<MarketRow, std::string> read_market_row(const boost::json::value& element) {
  const auto* row = element.if_object();
  if (row == nullptr) {
    return std::unexpected(std::string("not an object"));
  }
  auto id = required_text(*row, "id");
  if (!id) {
    return std::unexpected(std::move(id.error()));
  }
  auto symbol = required_text(*row, "symbol");
  if (!symbol) {
    return std::unexpected(std::move(symbol.error()));
  }
  return MarketRow{.id = std::move(*id),
                   .symbol = std::move(*symbol),
                   .name = text_or_empty(*row, "name"),
                   .current_price = finite_number(*row, "current_price"),
                   .market_cap = finite_number(*row, "market_cap"),
                   .total_volume = finite_number(*row, "total_volume"),
                   .circulating_supply = finite_number(*row, "circulating_supply"),
                   .total_supply = finite_number(*row, "total_supply"),
                   .max_supply = finite_number(*row, "max_supply")};
}

std::expected<std::vector<MarketRow>, std::string> read_market_rows(const boost::json::value& answer,
                                                                    UnreadRow unread) {
  const auto* elements = answer.if_array();
  if (elements == nullptr) {
    return std::unexpected(std::string("CoinGecko markets: the answer is not a list"));
  }
  std::vector<MarketRow> rows;
  rows.reserve(elements->size());
  for (std::size_t index = 0; index < elements->size(); ++index) {
    auto row = read_market_row((*elements)[index]);
    // With leave_out a failed row passes both branches, so positions can shift: three elements
    // with a bad second one give two rows.
    if (row) {
      rows.push_back(std::move(*row));
    } else if (unread == UnreadRow::fail) {
      // Rows are counted from one here, so a bad second element is "row 2", and the rows already
      // read are dropped.
      return std::unexpected(fmt::format("CoinGecko markets: row {}: {}", index + 1, row.error()));
    }
  }
  return rows;
}

}  // namespace kestrune::services::coingecko
