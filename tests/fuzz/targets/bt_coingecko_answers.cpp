// A CoinGecko search answer read for a ticker into the id entry the trainer caches, that entry read back, and a
// markets answer read into its first record. The entry holds one member, the "id" of a coin of the answer as
// given (null for a coin without one); its id reads back only as a text; the record is the answer's first
// element; a refusal is one of the readers' own texts. The input is the ticker, 0xff, then the answer.
#include <boost/json/parse.hpp>

#include "bt/coingecko/coingecko_answers.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

bool holds_id(const boost::json::array& coins, const boost::json::value& id) {
  for (const auto& coin : coins) {
    const auto* object = coin.if_object();
    const auto* member = object == nullptr ? nullptr : object->if_contains("id");
    if (member == nullptr ? id.is_null() : *member == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  const auto messages = kestrune::fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto ticker = messages.size() > 1 ? messages[0] : std::string_view{};
  boost::system::error_code error;
  const auto answer = boost::json::parse(messages.back(), error);
  if (error) {
    return 0;
  }
  const auto entry = kestrune::bt::coin_id_entry(answer, ticker);
  if (entry) {
    const auto& coins = answer.at("coins").as_array();
    const auto& object = entry->as_object();
    check(object.size() == 1 && object.contains("id") && holds_id(coins, object.at("id")));
    const auto id = kestrune::bt::coin_id_of(*entry);
    check(id ? object.at("id") == boost::json::value(*id) : !object.at("id").is_string());
  } else {
    check(entry.error() == "no coins" || entry.error() == "CoinGecko: no coin match");
  }
  const auto record = kestrune::bt::first_market(answer);
  if (record) {
    check(answer.is_array() && *record == answer.as_array().front());
  } else {
    check((!answer.is_array() || answer.as_array().empty()) && record.error() == "CoinGecko market data unavailable");
  }
  return 0;
}
