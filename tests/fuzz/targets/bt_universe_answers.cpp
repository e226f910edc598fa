// The three universe readers on one input cut into messages: an exchange-information document, a CoinGecko
// ranking and a Bitunix pair list. The perpetuals come sorted, plain and each from a trading USDT perpetual;
// the majors are at most 20 of those perpetuals; the Bitunix coins are plain, Bitunix's and none of Binance's.
#include <algorithm>
#include <string>
#include <unordered_set>

#include <boost/json/parse.hpp>

#include "bt/universe/bitunix_pairs.hpp"
#include "bt/universe/coin_ranking.hpp"
#include "bt/universe/exchange_info_perps.hpp"
#include "fuzz/fuzz_input.hpp"
#include "types/symbols.hpp"

namespace {

boost::json::value parsed(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  return error ? boost::json::value() : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  namespace bt = kestrune::bt;
  const auto messages = kestrune::fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto at = [&](std::size_t index) { return index < messages.size() ? parsed(messages[index]) : boost::json::value(); };

  const auto info = at(0);
  const auto perps = bt::perps_from_exchange_info(info);
  const auto* object = info.if_object();
  const auto* symbols = object != nullptr ? object->if_contains("symbols") : nullptr;
  check(perps.has_value() == (symbols != nullptr && symbols->is_array()));
  const std::vector<bt::Perp> no_perps;
  const auto& list = perps ? *perps : no_perps;
  check(std::ranges::is_sorted(list, {}, &bt::Perp::symbol));
  check(list.size() <= (symbols != nullptr && symbols->is_array() ? symbols->get_array().size() : 0));
  std::unordered_set<std::string> perp_symbols;
  for (const auto& perp : list) {
    check(kestrune::types::is_plain_symbol(perp.symbol));
    perp_symbols.insert(perp.symbol);
  }

  const auto ranking = at(1);
  const auto majors = bt::majors_from_ranking(ranking, list);
  check(majors.has_value() == ranking.is_array());
  if (majors) {
    check(majors->size() <= bt::majors_kept);
    for (const auto& major : *majors) {
      check(perp_symbols.contains(major.symbol));
    }
  } else {
    check(majors.error().starts_with("bad CoinGecko response: "));
  }

  const auto pairs = bt::bitunix_only_coins(at(2), perp_symbols);
  if (pairs) {
    for (const auto& coin : *pairs) {
      check(coin.source == "bitunix" && kestrune::types::is_plain_symbol(coin.symbol));
      check(!perp_symbols.contains(coin.symbol) && !bt::is_stablecoin_base(coin.ticker));
    }
  } else {
    check(pairs.error() == "bad trading_pairs");
  }
  return 0;
}
