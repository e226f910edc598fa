// What the token universe and the transfer evaluation read from outside, over one text the first byte assigns:
// a CoinGecko markets page, the coin list, a stored decimals or tier cache, or one poll's logs with their
// valuation. None may crash.
#include <cmath>

#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "onchain/address_tiers.hpp"
#include "onchain/coin_list.hpp"
#include "onchain/token_decimals.hpp"
#include "onchain/token_map.hpp"
#include "onchain/transfer_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  boost::system::error_code error;
  const auto value = boost::json::parse(choice.rest, error);
  switch (choice.index) {
    case 0: {
      onchain::MarketTable table;
      if (!error) {
        onchain::add_market_page(table, value);
      }
      onchain::TokenTable tokens{{"eth", {{"0xa", {.symbol = "PEPEUSDT", .price = 1}}}}};
      onchain::refresh_market_data(tokens, table);
      break;
    }
    case 1:
      if (!error && value.is_array()) {
        const auto list = onchain::compact_coin_list(value.get_array());
        (void)onchain::map_tokens(list, {{"pepe", {"PEPE", 1, 1, 1}}}, {{"PEPE", "PEPEUSDT", 1}});
      }
      break;
    case 2:
      (void)onchain::read_decimals_cache(choice.rest);
      break;
    case 3:
      (void)onchain::read_tier_cache(choice.rest);
      break;
    default:
      if (!error && value.is_array()) {
        const onchain::OnchainToken token{.symbol = "XUSDT", .mcap = 1e9, .price = 1, .decimals = 18};
        for (const auto& candidate : onchain::collect_candidates(value.get_array())) {
          (void)onchain::transfer_time(candidate.log, 1);
          (void)onchain::transfer_severity(onchain::value_transfer(token, {}, candidate.raw_amount));
        }
      }
      break;
  }
  return 0;
}
