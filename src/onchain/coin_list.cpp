/*
 * Walks the chain table for each coin and picks the contract listed under each row's platform id,
 * then takes the Solana mint separately. Coins left without a contract are dropped, so the output
 * can be shorter than the input. A new row in the chain table is picked up here by itself.
 */
#include "onchain/coin_list.hpp"

#include "net/ascii.hpp"
#include "onchain/address_form.hpp"
#include "onchain/chains.hpp"

namespace kestrune::onchain {

std::optional<boost::json::object> compact_coin_entry(const boost::json::value& coin) {
  const auto* object = coin.if_object();
  const auto* platforms_value = object != nullptr ? object->if_contains("platforms") : nullptr;
  const auto* platforms = platforms_value != nullptr ? platforms_value->if_object() : nullptr;
  if (platforms == nullptr) {
    return std::nullopt;
  }
  boost::json::object contracts;
  for (const auto& chain : chain_table()) {
    const auto* address = platforms->if_contains(chain.cg_platform);
    // The form is tested on the text as written, so a "0X" prefix is refused. Lower case then
    // gives each contract one spelling.
    if (address != nullptr && address->is_string() && is_evm_address_form(address->get_string())) {
      contracts[chain.id] = net::lower_ascii(address->get_string());
    }
  }
  // Base58 is case-sensitive, so the mint must keep its letters as they are.
  if (const auto* mint = platforms->if_contains("solana"); mint != nullptr && mint->is_string()) {
    if (is_solana_address_form(mint->get_string())) {
      contracts["sol"] = mint->get_string();
    }
  }
  if (contracts.empty()) {
    return std::nullopt;
  }
  // The object is not null here, since platforms was found through it. A missing id becomes null,
  // and any other is copied whatever its type.
  const auto* id = object->if_contains("id");
  const auto* symbol = object->if_contains("symbol");
  return boost::json::object{{"id", id != nullptr ? *id : boost::json::value(nullptr)},
                             {"s", symbol != nullptr && symbol->is_string() ? net::upper_ascii(symbol->get_string()) : ""},
                             {"p", std::move(contracts)}};
}

boost::json::array compact_coin_list(std::span<const boost::json::value> coins) {
  boost::json::array out;
  for (const auto& coin : coins) {
    if (auto entry = compact_coin_entry(coin)) {
      out.emplace_back(std::move(*entry));
    }
  }
  return out;
}

}  // namespace kestrune::onchain
