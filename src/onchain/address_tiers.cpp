/*
 * Finds an address's tier in stages, cheapest first: the labels, the role in the label's words,
 * the cached tier, and last the chain's nodes in turn until one answers both calls. A tier learnt
 * from a node goes into the state's cache, and the cache is then written to the store as one JSON
 * text for later runs. That text is read only when a lookup first needs it, and has to be loaded
 * before the cache is consulted or added to. has_code uses a separate cache in the state, which is
 * not written to the store here.
 */
#include "onchain/address_tiers.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "onchain/chains.hpp"
#include "onchain/wallet_labels.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

// More than the bare "0x" of an address without code.
constexpr std::size_t code_min_chars = 3;

// [address, "latest"], built outside the coroutines: g++ 12 cannot keep a literal's array in a coroutine frame.
boost::json::array address_params(const std::string& address) {
  return boost::json::array{boost::json::value(address), boost::json::value("latest")};
}

// A failed call and an answer that is not text both count as no code. "0x" has 2 characters and
// falls short; "0x60" has 4 and passes.
bool is_code(const RpcResult& result) {
  return result && result->is_string() && result->get_string().size() >= code_min_chars;
}

// A user's label holds on the transfer's chain; a built-in one where the table lists it.
std::string lookup_chain(const OnchainState& state, std::string_view chain, std::string_view address) {
  if (state.user_label(address)) {
    return std::string(chain);
  }
  // With neither label found, "eth" decides both the cache key and the nodes asked.
  auto found = builtin_label(state, chain, address);
  return found ? std::move(found->chain) : std::string("eth");
}

void ensure_tier_cache(OnchainState& state, store::Store& store) {
  if (state.tier_cache_loaded()) {
    return;
  }
  state.load_tier_cache(read_tier_cache(store.kv_get(std::string(tiers_key)).value_or("")));
}

// The tier from the node's answers, or none when either call failed.
boost::asio::awaitable<std::optional<std::string>> tier_from_node(RpcLink link, std::string url, std::string address) {
  const auto count = co_await rpc_call(link, url, "eth_getTransactionCount", address_params(address));
  if (!count) {
    co_return std::nullopt;
  }
  const auto code = co_await rpc_call(link, url, "eth_getCode", address_params(address));
  if (!code) {
    co_return std::nullopt;
  }
  // The empty tier is a real answer for a contract, unlike none, so the caller caches it and does
  // not ask again until it expires.
  if (is_code(code)) {
    co_return std::string();
  }
  // A count that is not text is taken as zero and so as cold. "0x752f" is 29999 and gives cold;
  // "0x7530" is 30000, no longer below the limit, and gives hot.
  const auto sent = types::saturating_cast<std::uint64_t>(
      hex_to_f64(count->is_string() ? std::string_view(count->get_string()) : "0x0"));
  co_return std::string(static_cast<double>(sent) < hot_sent_count ? "cold" : "hot");
}

}  // namespace

TierCache read_tier_cache(std::string_view text) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  TierCache cache;
  if (error || !value.is_object()) {
    return cache;
  }
  for (const auto& [key, entry] : value.get_object()) {
    const auto* pair = entry.if_array();
    // The size is tested before the elements are indexed, as operator[] needs an existing index.
    // ["hot", 5] is kept, while ["hot"] and ["hot", 1.5] are skipped.
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_int64()) {
      continue;
    }
    cache.emplace(std::string(key), TierEntry{std::string((*pair)[0].get_string()), (*pair)[1].get_int64()});
  }
  return cache;
}

// Writes the shape that read_tier_cache accepts; an entry of any other shape would be dropped at
// the next load, so the two must change together.
std::string write_tier_cache(const TierCache& cache) {
  boost::json::object out;
  for (const auto& [key, entry] : cache) {
    out[key] = boost::json::array{boost::json::string(entry.tier), entry.ts};
  }
  return types::write_json(out);
}

boost::asio::awaitable<std::optional<ExchangeSide>> exchange_side(RpcLink link, OnchainState& state, store::Store& store,
                                                                  std::int64_t now_ms, std::string chain,
                                                                  std::string address) {
  if (!is_exchange_address(state, chain, address)) {
    co_return std::nullopt;
  }
  const auto label = wallet_label(state, chain, address);
  if (!label) {
    co_return std::nullopt;
  }
  // From here on the exchange is known, so each return carries it, with an empty tier where none
  // could be found.
  ExchangeSide side{.exchange = exchange_name(*label), .tier = ""};
  if (auto role = wallet_role(*label)) {
    side.tier = std::move(*role);
    co_return side;
  }
  // Only "0x" addresses off "sol" go on to the cache and the nodes, whose calls are Ethereum ones.
  if (chain == "sol" || address.size() <= 1 || !address.starts_with("0x")) {
    co_return side;
  }
  const auto on_chain = lookup_chain(state, chain, address);
  const auto key = fmt::format("{}:{}", on_chain, address);
  ensure_tier_cache(state, store);
  // An age of 604799999 ms still counts, one more asks the nodes again. A stored time ahead of
  // now_ms gives a negative age and counts as fresh.
  if (const auto cached = state.cached_tier(key); cached && types::sat_sub(now_ms, cached->ts) <= tier_max_age_ms) {
    side.tier = cached->tier;
    co_return side;
  }
  const auto row = chain_info(on_chain);
  if (!row) {
    co_return side;
  }
  const auto urls = rpc_urls(*row, state.cfg().alchemy_key);
  for (const auto& url : urls) {
    auto tier = co_await tier_from_node(link, url, address);
    // The next node is asked for both values afresh, so a count from one node is never paired with
    // the code from another.
    if (!tier) {
      continue;
    }
    const auto cache = state.cache_tier(key, TierEntry{*tier, now_ms});
    store.kv_set(std::string(tiers_key), write_tier_cache(cache));
    side.tier = std::move(*tier);
    co_return side;
  }
  co_return side;
}

boost::asio::awaitable<bool> has_code(RpcLink link, OnchainState& state, std::string url, std::string address) {
  if (const auto cached = state.cached_code(address)) {
    co_return *cached;
  }
  const bool answer = is_code(co_await rpc_call(link, url, "eth_getCode", address_params(address)));
  // Stored only after the await, so calls for one address that overlap can each ask the node.
  state.cache_code(address, answer);
  co_return answer;
}

}  // namespace kestrune::onchain
