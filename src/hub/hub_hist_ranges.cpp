#include "hub/hub.hpp"

#include "hub/hub_settings.hpp"

namespace kestrune::hub {

HistRanges Hub::load_hist_ranges(const std::string& symbol, std::int64_t cutoff) {
  const auto text = store_->kv_get(hist_ranges_key(symbol));
  return text ? parse_hist_ranges(*text, cutoff) : HistRanges{};
}

void Hub::record_hist_range(const std::string& symbol, std::int64_t from, std::int64_t to) {
  const auto retention_days = settings_.with([](const types::Settings& current) { return current.retention_days; });
  const auto cutoff = retention_cutoff(clock_.now_ms(), retention_days);
  const auto merged = hist_ranges_.with([&](auto& table) {
    auto entry = table.find(symbol);
    if (entry == table.end()) {
      entry = table.emplace(symbol, load_hist_ranges(symbol, cutoff)).first;
    }
    entry->second = merge_hist_range(std::move(entry->second), {from, to});
    return entry->second;
  });
  // Ranges say the trades are stored: the writer commits what it holds before they are written.
  store_->flush_writer();
  store_->kv_set(hist_ranges_key(symbol), hist_ranges_json(merged));
}

}  // namespace kestrune::hub
