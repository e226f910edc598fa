/*
 * Picks the wanted piece out of CoinGecko's answers and reports an unusable shape as an error
 * text. A search answer is narrowed to one coin and reduced to an entry holding its id, and the id
 * is later read back from that entry. A coin without a usable id therefore still yields an entry;
 * the error comes only when the entry is read.
 */
#include "bt/coingecko/coingecko_answers.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "types/symbol_match.hpp"

namespace kestrune::bt {

std::vector<const boost::json::value*> coins_matching_symbol(std::span<const boost::json::value> coins,
                                                             std::string_view ticker) {
  std::vector<const boost::json::value*> matching;
  for (const auto& coin : coins) {
    if (types::symbol_eq_ignore_case(ticker, coin)) {
      // The pointers refer to the caller's elements, so the coins must outlive the result.
      matching.push_back(&coin);
    }
  }
  return matching;
}

std::expected<boost::json::value, std::string> coin_id_entry(const boost::json::value& answer,
                                                             std::string_view ticker) {
  const auto* object = answer.if_object();
  const auto* member = object == nullptr ? nullptr : object->if_contains("coins");
  const auto* coins = member == nullptr ? nullptr : member->if_array();
  // A non-object answer, a missing member and a member that is no list all arrive here as null.
  if (coins == nullptr) {
    return std::unexpected(std::string("no coins"));
  }
  if (coins->empty()) {
    return std::unexpected(std::string("CoinGecko: no coin match"));
  }
  const auto matching = coins_matching_symbol(*coins, ticker);
  // Needs the list to be non-empty, as checked above. For symbols abc, xyz, xyz the ticker XYZ
  // takes the second coin, while a ticker matching none takes the first.
  const auto& chosen = matching.empty() ? coins->front() : *matching.front();
  const auto* chosen_object = chosen.if_object();
  const auto* id = chosen_object == nullptr ? nullptr : chosen_object->if_contains("id");
  // The id is copied with whatever type it has; coin_id_of is what insists on text.
  return boost::json::object{{"id", id == nullptr ? boost::json::value(nullptr) : *id}};
}

std::expected<std::string, std::string> coin_id_of(const boost::json::value& entry) {
  const auto* object = entry.if_object();
  const auto* member = object == nullptr ? nullptr : object->if_contains("id");
  const auto* id = member == nullptr ? nullptr : member->if_string();
  // Also catches the null id that coin_id_entry writes for a coin without one.
  if (id == nullptr) {
    return std::unexpected(std::string("CoinGecko: no id"));
  }
  return std::string(*id);
}

std::expected<boost::json::value, std::string> first_market(const boost::json::value& answer) {
  const auto* list = answer.if_array();
  if (list == nullptr || list->empty()) {
    return std::unexpected(std::string("CoinGecko market data unavailable"));
  }
  // Returns a copy, so the result does not depend on the answer's lifetime.
  return list->front();
}

}  // namespace kestrune::bt
