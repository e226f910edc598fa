/*
 * Fills in the decimals of a token table, chain by chain, from a cache in the store and from the
 * chain's nodes. For each chain the cached figures are read, the tokens absent from them are asked
 * for, the cache is saved, and only then are tokens without a figure dropped. EVM chains go
 * through JSON-RPC batches whose answers are matched by id, Solana through mint accounts matched
 * by position. A failed request is not reported: its tokens stay out of the cache and are asked
 * for again when a later table holds them.
 */
#include "onchain/token_decimals.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/runtime/clock.hpp"
#include "onchain/chains.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/transfer_class.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;
using DecimalsCache = std::map<std::string, std::int32_t>;

constexpr std::size_t decimals_batch = 40;
constexpr auto batch_pause = 300ms;
// The function takes no arguments, so the selector is the whole call data.
constexpr std::string_view decimals_selector = "0x313ce567";
// A larger result is not taken for a decimals figure; the limit also keeps the later cast to a
// 32-bit integer in range.
constexpr double most_decimals = 36;
constexpr std::array<std::string_view, 4> mint_decimals_path{"data", "parsed", "info", "decimals"};

std::string cache_key(std::string_view chain) { return fmt::format("onchain_dec_{}", chain); }

std::string write_decimals_cache(const DecimalsCache& cache) {
  boost::json::object out;
  for (const auto& [address, decimals] : cache) {
    out[address] = decimals;
  }
  return types::write_json(out);
}

// Accepts a whole number from 0 to 2147483647 in either of the library's integer kinds. A negative
// number, 2147483648, the text "6" or the floating-point 6.0 gives nothing. It serves for answer
// ids, Solana decimals and cached figures alike.
std::optional<std::int32_t> small_count(const boost::json::value& value) {
  constexpr auto most = std::numeric_limits<std::int32_t>::max();
  if (value.is_int64() && value.get_int64() >= 0 && value.get_int64() <= most) {
    return static_cast<std::int32_t>(value.get_int64());
  }
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(most)) {
    return static_cast<std::int32_t>(value.get_uint64());
  }
  return std::nullopt;
}

// The batch's body, built outside the coroutines: g++ 12 cannot keep a literal's array in a coroutine frame.
std::string decimals_calls(const std::vector<std::string>& addresses) {
  boost::json::array calls;
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    // The id is the address's position in the batch. JSON-RPC lets a server answer a batch in any
    // order, so this is what ties a result to its contract.
    calls.push_back(boost::json::object{
        {"id", index},
        {"jsonrpc", "2.0"},
        {"method", "eth_call"},
        {"params", boost::json::array{boost::json::object{{"data", decimals_selector}, {"to", addresses[index]}},
                                      "latest"}}});
  }
  return types::write_json(calls);
}

net::HttpRequest json_post(RpcLink link, const std::string& url, const std::string& body) {
  return net::HttpRequest{.method = "POST",
                          .url = url,
                          .headers = {{"Content-Type", "application/json"}},
                          .body = body,
                          .timeout = link.timeout,
                          .max_body_bytes = onchain_max_body_bytes};
}

// One batch tried on the nodes in order: the results by position from the first answer that gives any.
boost::asio::awaitable<std::vector<std::optional<boost::json::value>>> call_batch(RpcLink link,
                                                                                  std::vector<std::string> urls,
                                                                                  std::vector<std::string> addresses) {
  const auto body = decimals_calls(addresses);
  for (const auto& url : urls) {
    // Built anew for each node, as sending gives the request away.
    auto request = json_post(link, url, body);
    const auto response = co_await link.http.send(std::move(request));
    if (!response) {
      continue;
    }
    boost::system::error_code error;
    const auto answers = boost::json::parse(response->body, error);
    // A node that refuses the batch as a whole may send a single error object instead of an array;
    // that counts as no answer and the next node is tried.
    if (error || !answers.is_array()) {
      continue;
    }
    // Sized by the question, not by the answer, so the caller can index it by batch position. With
    // three addresses and answers for ids 2 and 0, positions 0 and 2 are filled and 1 stays empty.
    std::vector<std::optional<boost::json::value>> results(addresses.size());
    bool any = false;
    for (const auto& answer : answers.get_array()) {
      const auto* object = answer.if_object();
      const auto* id = object != nullptr ? object->if_contains("id") : nullptr;
      const auto position = id != nullptr ? small_count(*id) : std::nullopt;
      // The id comes from the server, so it is checked against the batch before it is used as an
      // index.
      if (!position || static_cast<std::size_t>(*position) >= addresses.size()) {
        continue;
      }
      // An answer with a valid id counts even when it carries an error instead of a result. Its
      // position stays empty, and the remaining nodes are not asked about this batch.
      any = true;
      if (const auto* result = object->if_contains("result")) {
        results[static_cast<std::size_t>(*position)] = *result;
      }
    }
    if (any) {
      co_return results;
    }
  }
  co_return std::vector<std::optional<boost::json::value>>(addresses.size());
}

// Asks in slices: 95 missing addresses make batches of 40, 40 and 15, with a pause after each.
// With nothing missing there is no request and no pause. The cache is the caller's and must stay
// alive until the coroutine ends.
boost::asio::awaitable<void> learn_evm_decimals(RpcLink link, std::vector<std::string> urls,
                                                std::vector<std::string> missing, DecimalsCache& cache) {
  for (std::size_t start = 0; start < missing.size(); start += decimals_batch) {
    const std::vector batch(missing.begin() + static_cast<std::ptrdiff_t>(start),
                            missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), start + decimals_batch)));
    const auto results = co_await call_batch(link, urls, batch);
    for (std::size_t index = 0; index < batch.size(); ++index) {
      const auto& result = results[index];
      if (!result || !result->is_string()) {
        continue;
      }
      const double decimals = hex_to_f64(result->get_string());
      // A result word ending in 12 hex is 18 and is kept. Zero, a figure above 36 and NaN fail the
      // test, which leaves the token without cached decimals.
      if (decimals > 0 && decimals <= most_decimals) {
        cache[batch[index]] = static_cast<std::int32_t>(decimals);
      }
    }
    co_await net::sleep(batch_pause);
  }
}

// The "decimals" of each parsed mint account, paired with the mints by position.
void learn_from_accounts(const std::vector<std::string>& mints, const std::vector<boost::json::value>& accounts,
                         DecimalsCache& cache) {
  // Bounded by the shorter list, so an answer with too few accounts leaves the last mints
  // unlearned instead of reading past its end.
  for (std::size_t index = 0; index < std::min(mints.size(), accounts.size()); ++index) {
    const boost::json::value* at = &accounts[index];
    for (const std::string_view key : mint_decimals_path) {
      // Each key leads one object deeper. A null account, a value that is not an object or an
      // absent key ends the walk with a null pointer, and the mint is passed over.
      const auto* object = at->if_object();
      at = object != nullptr ? object->if_contains(key) : nullptr;
      if (at == nullptr) {
        break;
      }
    }
    if (at != nullptr) {
      // Unlike on the EVM side, 0 is a valid figure here and is cached.
      if (const auto decimals = small_count(*at)) {
        cache[mints[index]] = *decimals;
      }
    }
  }
}

boost::asio::awaitable<void> learn_mint_decimals(RpcLink link, std::vector<std::string> missing, DecimalsCache& cache) {
  std::vector<std::string> endpoints(1, solana_public_url());
  // The mints are not moved into the call, because the accounts that come back are paired with
  // them afterwards. On failure the cache stays as it was.
  const auto accounts = co_await get_multiple_accounts(link, std::move(endpoints), missing);
  if (accounts) {
    learn_from_accounts(missing, *accounts, cache);
  }
}

// Keeps the chain's tokens whose decimals are known, with them.
void apply_cache(std::map<std::string, OnchainToken>& tokens, const DecimalsCache& cache) {
  for (auto entry = tokens.begin(); entry != tokens.end();) {
    const auto found = cache.find(entry->first);
    if (found == cache.end()) {
      // Erasing hands back the next entry, so the loop must not advance a second time.
      entry = tokens.erase(entry);
      continue;
    }
    entry->second.decimals = found->second;
    ++entry;
  }
}

std::vector<std::string> missing_from(const std::map<std::string, OnchainToken>& tokens, const DecimalsCache& cache) {
  std::vector<std::string> missing;
  for (const auto& [address, token] : tokens) {
    if (!cache.contains(address)) {
      missing.push_back(address);
    }
  }
  return missing;
}

}  // namespace

DecimalsCache read_decimals_cache(std::string_view text) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  DecimalsCache cache;
  if (error || !value.is_object()) {
    return cache;
  }
  for (const auto& [address, decimals] : value.get_object()) {
    const auto count = small_count(decimals);
    if (!count) {
      // One bad entry discards the whole cache: {"a": 6, "b": "x"} reads as empty, and both
      // addresses are asked for again.
      return {};
    }
    cache.emplace(std::string(address), *count);
  }
  return cache;
}

boost::asio::awaitable<TokenTable> resolve_decimals(RpcLink link, store::Store& store, const OnchainState& state,
                                                   TokenTable table) {
  const auto alchemy_key = state.cfg().alchemy_key;
  for (const auto& chain : chain_table()) {
    const auto entry = table.find(std::string(chain.id));
    if (entry == table.end()) {
      continue;
    }
    const auto key = cache_key(chain.id);
    auto cache = read_decimals_cache(store.kv_get(key).value_or(""));
    co_await learn_evm_decimals(link, rpc_urls(chain, alchemy_key), missing_from(entry->second, cache), cache);
    // Saved before the next chain is asked, so what this one learned is kept whatever happens
    // later.
    store.kv_set(key, write_decimals_cache(cache));
    // Has to follow the learning step, since it removes each token that the cache still lacks.
    apply_cache(entry->second, cache);
  }
  if (const auto entry = table.find("sol"); entry != table.end()) {
    const auto key = cache_key("sol");
    auto cache = read_decimals_cache(store.kv_get(key).value_or(""));
    // The Solana cache is written only when something was missing; otherwise neither the node nor
    // the store's copy is touched.
    if (auto missing = missing_from(entry->second, cache); !missing.empty()) {
      co_await learn_mint_decimals(link, std::move(missing), cache);
      store.kv_set(key, write_decimals_cache(cache));
    }
    apply_cache(entry->second, cache);
  }
  co_return table;
}

}  // namespace kestrune::onchain
