// The Solana watcher's readers of outside input: a node answer as a token account, largest accounts, accounts by
// owner and a transaction's token balances with the other side picked from them; the stored holder and follow
// lists, which must read back the same from what they write; and a text as a base58 address on the curve.
#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "onchain/base58.hpp"
#include "onchain/curve_point.hpp"
#include "onchain/solana_accounts.hpp"
#include "onchain/solana_lists.hpp"
#include "onchain/solana_transfers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::onchain;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto lists = read_holder_lists(text)) {
    if (read_holder_lists(write_holder_lists(*lists)) != *lists) {
      __builtin_trap();
    }
  }
  if (const auto follow = read_followed(text)) {
    if (read_followed(write_followed_json(*follow)) != *follow) {
      __builtin_trap();
    }
  }
  if (const auto bytes = decode_base58(text); bytes && bytes->size() == 32) {
    (void)is_on_curve(text);
  }
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  if (error) {
    return 0;
  }
  (void)parse_token_account(value);
  const auto addresses = largest_account_addresses(value);
  (void)owner_account_pubkeys(value);
  if (const auto* array = value.if_array()) {
    (void)holders_from_accounts(addresses, std::vector<boost::json::value>(array->begin(), array->end()));
  }
  const auto deltas = solana_token_deltas(value, "M");
  for (const bool outflow : {true, false}) {
    if (const auto other = pick_counterparty(deltas, "W", outflow); other && (*other == "W" || !deltas.contains(*other))) {
      __builtin_trap();
    }
  }
  return 0;
}
