#include "hub/hub.hpp"

#include "hub/hub_settings.hpp"
#include "net/runtime/blocking.hpp"

namespace kestrune::hub {

HistRanges Hub::load_hist_ranges(const std::string& symbol, std::int64_t cutoff) {
  const auto text = store_->kv_get(hist_ranges_key(symbol));
  return text ? parse_hist_ranges(*text, cutoff) : HistRanges{};
}

boost::asio::awaitable<void> Hub::record_hist_range(std::string symbol, std::int64_t from, std::int64_t to) {
  const auto retention_days = settings_.get().retention_days;
  const auto cutoff = retention_cutoff(clock_.now_ms(), retention_days);
  auto merged = hist_ranges_.with([&](auto& table) {
    auto entry = table.find(symbol);
    if (entry == table.end()) {
      entry = table.emplace(symbol, load_hist_ranges(symbol, cutoff)).first;
    }
    entry->second = merge_hist_range(std::move(entry->second), {from, to});
    return entry->second;
  });
  // Ranges say the trades are stored: the writer commits what it holds before they are written. The flush
  // waits up to seconds for the disk, so it never holds a runtime thread.
  // A named job: g++ 12 mishandles a temporary lambda argument of a coroutine inside a co_await expression.
  auto write = [hub = shared_from_this(), symbol = std::move(symbol), merged = std::move(merged)] {
    hub->store_->flush_writer();
    // A later merge of the symbol writes its own ranges after its own flush; these would claim its range early.
    hub->hist_ranges_.with([&](auto& table) {
      const auto entry = table.find(symbol);
      if (entry != table.end() && entry->second == merged) {
        hub->store_->kv_set(hist_ranges_key(symbol), hist_ranges_json(merged));
      }
    });
  };
  co_await net::run_blocking(std::move(write));
}

}  // namespace kestrune::hub
