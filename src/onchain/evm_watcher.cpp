/*
 * Runs an endless poll loop whose progress and lessons live in a memory owned by the task. Each
 * round picks a node, reads the head block, chooses the range still to scan, fetches its logs in
 * batches and passes them on. The outcome steers the next round: wait for the interval, ask again
 * at once with a newly learned limit, or move to the next node. The scan position advances only
 * after a complete fetch, so a failed range is asked for again unless it has fallen too far behind
 * or the settings changed.
 */
#include "onchain/evm_watcher.hpp"

#include <algorithm>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <limits>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/market_feed.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "onchain/evm_transfers.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/settings_wait.hpp"
#include "onchain/transfer_class.hpp"
#include "types/checked_math.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;

constexpr auto off_pause = 5s;
constexpr auto no_tokens_pause = 10s;
// A watcher that left its first node tries it again this long after it first left.
constexpr auto first_node_return = 900s;
constexpr std::size_t wide_batch = 500;
constexpr std::size_t narrow_batch = 10;
// Halvings of failing ranges within one poll.
constexpr int most_range_failures = 11;
// A node's block limit allows this many of its ranges to be caught up on.
constexpr std::uint64_t window_ranges = 12;
constexpr std::uint64_t head_margin = 2;
// The address texts differ in reach: the longer one makes the watcher narrow its batches, while
// the shorter one, contained in it, only stops range halving, since fewer blocks would not cure
// too many addresses.
constexpr std::string_view ten_addresses_error = "maximum of 10 addresses";
constexpr std::string_view address_limit_error = "maximum of";

// What a watcher has learned; private to its task.
struct WatcherMemory {
  std::optional<std::uint64_t> next_from;  // none: the next scan starts near the head
  // Counts upward and is taken modulo the number of nodes, so it wraps round the list; 0 is the
  // first node.
  std::size_t rpc_index = 0;
  // Set at the first switch and left alone by later ones, so the time away is measured from
  // leaving the first node.
  std::optional<net::SteadyTime> first_switch;
  std::set<std::string> ten_address_endpoints;
  std::map<std::string, std::uint64_t> range_limits;  // endpoint -> most blocks per request
};

struct BlockRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// wait sleeps for the interval, again polls at once, failed moves to the next node and then
// sleeps.
enum class PollEnd { wait, again, failed };

std::string block_hex(std::uint64_t block) { return fmt::format("0x{:x}", block); }

// The filter of one batch of addresses over one range, built outside the coroutines: g++ 12 cannot keep a
// literal's array in a coroutine frame.
boost::json::array logs_params(BlockRange range, const std::vector<std::string>& addresses, std::size_t start,
                               std::size_t end) {
  boost::json::array chunk;
  for (auto index = start; index < end; ++index) {
    chunk.emplace_back(addresses[index]);
  }
  boost::json::object filter;
  filter["fromBlock"] = block_hex(range.from);
  filter["toBlock"] = block_hex(range.to);
  filter["address"] = std::move(chunk);
  filter["topics"] = boost::json::array{boost::json::value(transfer_topic)};
  return boost::json::array{boost::json::value(std::move(filter))};
}

// Starts slightly behind the head: head 100 gives 98, while heads 0 and 1 give 0 instead of
// wrapping.
std::uint64_t near_head(std::uint64_t head) { return head < head_margin ? 0 : head - head_margin; }

class EvmWatcher {
public:
  EvmWatcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
             std::shared_ptr<feeds::MarketFeed> market, ChainInfo chain)
      : link_(link), hub_(hub), state_(std::move(state)), market_(std::move(market)), chain_(chain), id_(chain.id) {}

  boost::asio::awaitable<void> run() {
    for (;;) {
      co_await poll_once();
    }
  }

private:
  boost::asio::awaitable<void> poll_once() {
    const auto executor = co_await boost::asio::this_coro::executor;
    // Clearing first_switch along with the index lets a new failure of the first node start a new
    // period.
    if (memory_.rpc_index != 0 &&
        (!memory_.first_switch || net::now(executor) - *memory_.first_switch > first_node_return)) {
      memory_.rpc_index = 0;
      memory_.first_switch.reset();
    }
    const auto cfg = state_->cfg();
    if (!chain_enabled(cfg, id_)) {
      state_->set_status(id_, false, "off");
      // Forgetting the position makes a chain that is switched on again start near the head
      // instead of reporting transfers from the time it was off.
      memory_.next_from.reset();
      co_await net::sleep(off_pause);
      co_return;
    }
    const auto addresses = state_->token_addresses(id_);
    if (addresses.empty()) {
      // With the whole table empty nothing can be said about this chain, so the earlier status
      // stays.
      if (state_->with_tokens([](const TokenTable& table) { return !table.empty(); })) {
        state_->set_status(id_, true, "no Binance-futures tokens on this chain right now");
      }
      co_await net::sleep(no_tokens_pause);
      co_return;
    }
    const auto urls = rpc_urls(chain_, cfg.alchemy_key);
    const auto url = urls[memory_.rpc_index % urls.size()];
    // Read before the poll suspends, so that a change made while it runs still cuts the wait
    // short.
    const auto revision = state_->settings_rev.load();
    const auto end = co_await poll(url, addresses);
    if (end == PollEnd::again) {
      co_return;
    }
    if (end == PollEnd::failed) {
      ++memory_.rpc_index;
      if (!memory_.first_switch) {
        memory_.first_switch = net::now(executor);
      }
      log::warn(onchain_target, "onchain {}: switching RPC to {}", id_,
                endpoint_name(urls[memory_.rpc_index % urls.size()]));
    }
    co_await wait(interval(urls, url), revision);
  }

  boost::asio::awaitable<PollEnd> poll(const std::string& url, const std::vector<std::string>& addresses) {
    const auto answer = co_await rpc_call(link_, url, "eth_blockNumber", boost::json::array{});
    if (!answer) {
      fail(url, answer.error());
      co_return PollEnd::failed;
    }
    // An answer that is no string counts as block 0. The number passes through a double, which is
    // exact up to 2^53.
    const auto head = types::saturating_cast<std::uint64_t>(
        hex_to_f64(answer->is_string() ? std::string_view(answer->get_string()) : "0x0"));
    const auto limit = range_limit(url);
    // With a limit of 10 blocks the watcher catches up on at most 120, or fewer if the chain's own
    // window is smaller.
    const auto window = limit ? std::min(chain_.window_blocks, saturating_times(*limit, window_ranges)) : chain_.window_blocks;
    std::uint64_t from = 0;
    // Too far behind, blocks are skipped rather than caught up on. With a window of 120 and next
    // block 1000, head 1120 still scans from 1000, but head 1121 restarts at 1119.
    if (!memory_.next_from || (head > *memory_.next_from && head - *memory_.next_from > window)) {
      from = near_head(head);
    } else if (head < *memory_.next_from) {
      // The node has no block beyond those scanned; the position stays, so nothing is reported
      // twice.
      co_return PollEnd::wait;
    } else {
      from = *memory_.next_from;
    }
    auto logs = co_await fetch(url, addresses, split(from, head, limit));
    if (!logs) {
      co_return learn_or_fail(url, logs.error());
    }
    // Counted now because the logs are moved away in the next call.
    const auto count = logs->size();
    co_await evaluate_transfers(link_, hub_, *state_, *market_, chain_, url, std::move(*logs));
    state_->set_status(id_, true,
                       fmt::format("block {} · {} tokens · {} · {} transfers in the last poll", head, addresses.size(),
                                   endpoint_name(url), count));
    // The next scan starts one past the head, as both ends of a range are inclusive; at the
    // largest value adding one would wrap to 0.
    memory_.next_from = head == std::numeric_limits<std::uint64_t>::max() ? head : head + 1;
    co_return PollEnd::wait;
  }

  // Every log of the ranges, or the failure text that ends the poll.
  boost::asio::awaitable<std::expected<std::vector<boost::json::value>, std::string>> fetch(
      const std::string& url, const std::vector<std::string>& addresses, std::deque<BlockRange> ranges) {
    const auto batch = memory_.ten_address_endpoints.contains(url) ? narrow_batch : wide_batch;
    std::vector<boost::json::value> logs;
    int failures = 0;
    while (!ranges.empty()) {
      const auto range = ranges.front();
      ranges.pop_front();
      // The references passed down stay valid because their owners' coroutine frames are suspended
      // until this call returns.
      auto got = co_await fetch_range(url, addresses, batch, range);
      if (got) {
        logs.insert(logs.end(), std::make_move_iterator(got->begin()), std::make_move_iterator(got->end()));
        continue;
      }
      // Counted over the whole poll, not per range: the twelfth failure ends it, as does the
      // failure of a single block, which cannot be halved.
      ++failures;
      // A node that names a new block limit has said how to ask: halving would only spend requests.
      if (failures > most_range_failures || range.from >= range.to ||
          got.error().find(address_limit_error) != std::string::npos || names_new_range_limit(url, got.error())) {
        co_return std::unexpected(std::move(got.error()));
      }
      // Blocks 100 to 107 become 100 to 103 and 104 to 107. The upper half is pushed first, so the
      // lower one is fetched next and logs stay in block order.
      const auto middle = range.from + (range.to - range.from) / 2;
      ranges.push_front({middle + 1, range.to});
      ranges.push_front({range.from, middle});
    }
    co_return logs;
  }

  // All address batches must succeed or the range yields nothing; otherwise halving it would
  // collect the logs of the earlier batches twice. An answer that is no array adds no logs.
  boost::asio::awaitable<std::expected<std::vector<boost::json::value>, std::string>> fetch_range(
      const std::string& url, const std::vector<std::string>& addresses, std::size_t batch, BlockRange range) {
    std::vector<boost::json::value> logs;
    for (std::size_t start = 0; start < addresses.size(); start += batch) {
      const auto end = std::min(addresses.size(), start + batch);
      auto answer = co_await rpc_call(link_, url, "eth_getLogs", logs_params(range, addresses, start, end));
      if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
      }
      if (auto* found = answer->if_array()) {
        logs.insert(logs.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
      }
    }
    co_return logs;
  }

  // A limit already stored is not new, so a node that repeats it while refusing is treated as
  // failed instead of being asked again at once.
  bool names_new_range_limit(const std::string& url, std::string_view error) const {
    const auto limit = parse_range_limit(error);
    return limit && range_limit(url) != limit;
  }

  PollEnd learn_or_fail(const std::string& url, const std::string& error) {
    // Marked once only: a node already narrowed that still refuses is an ordinary failure, not a loop.
    if (error.find(ten_addresses_error) != std::string::npos && memory_.ten_address_endpoints.insert(url).second) {
      return PollEnd::again;
    }
    if (names_new_range_limit(url, error)) {
      memory_.range_limits.insert_or_assign(url, *parse_range_limit(error));
      return PollEnd::again;
    }
    fail(url, error);
    return PollEnd::failed;
  }

  void fail(const std::string& url, std::string_view error) {
    state_->set_status(id_, false, fmt::format("{}: {}", endpoint_name(url), error));
  }

  std::optional<std::uint64_t> range_limit(const std::string& url) const {
    const auto found = memory_.range_limits.find(url);
    return found == memory_.range_limits.end() ? std::nullopt : std::optional(found->second);
  }

  static std::uint64_t saturating_times(std::uint64_t value, std::uint64_t factor) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(value, factor, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
  }

  // Requires from <= head, which poll ensures. Blocks 100 to 124 with limit 10 give 100–109,
  // 110–119 and 120–124. Comparing with head - start keeps the addition from overflowing near the
  // largest block number.
  static std::deque<BlockRange> split(std::uint64_t from, std::uint64_t head, std::optional<std::uint64_t> limit) {
    if (!limit) {
      return {{from, head}};
    }
    std::deque<BlockRange> ranges;
    for (auto start = from;;) {
      const auto last = std::min(head, start + std::min(*limit - 1, head - start));
      ranges.push_back({start, last});
      if (last >= head) {
        return ranges;
      }
      start = last + 1;
    }
  }

  // The pace is that of the node asked next, which after a failure is not the one just polled; the
  // doubling depends on the latter, whose narrow batches cost more requests.
  net::Duration interval(const std::vector<std::string>& urls, const std::string& url) const {
    const auto& next = urls[memory_.rpc_index % urls.size()];
    const auto seconds = endpoint_name(next) == "Alchemy" ? chain_.poll_alchemy_s : chain_.poll_public_s;
    const auto factor = memory_.ten_address_endpoints.contains(url) ? 2 : 1;
    return std::chrono::seconds(seconds * factor);
  }

  // The interval from now, cut short when the settings change (the scan then starts afresh).
  boost::asio::awaitable<void> wait(net::Duration interval, std::uint64_t revision) {
    const bool changed = co_await wait_unless_settings_change(*state_, interval, revision);
    if (!changed) co_return;
    // The changed settings may alter the node list, so position and index restart; the limits
    // learned stay, as they are stored by endpoint.
    memory_.next_from.reset();
    memory_.rpc_index = 0;
    memory_.first_switch.reset();
  }

  RpcLink link_;
  feeds::FeedHub& hub_;
  std::shared_ptr<OnchainState> state_;
  std::shared_ptr<feeds::MarketFeed> market_;
  ChainInfo chain_;
  std::string id_;
  WatcherMemory memory_;
};

}  // namespace

boost::asio::awaitable<void> run_evm_watcher(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                             std::shared_ptr<feeds::MarketFeed> market, ChainInfo chain) {
  // The watcher lives in this coroutine's frame, which keeps it alive for as long as its member
  // coroutines run.
  EvmWatcher watcher(link, hub, std::move(state), std::move(market), chain);
  co_await watcher.run();
}

}  // namespace kestrune::onchain
