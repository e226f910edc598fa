/*
 * Turns scripted trades and REST requests into the texts and lookups that the venues' fakes share.
 * A native symbol from a request is matched through the venue's own naming to a WireStream, which
 * wire_trade then combines with a scripted trade. The row joiners turn such trades into a
 * comma-separated list, with the venue's row function supplying the shape. Apart from the fixed
 * list of venues, nothing here keeps state between calls.
 */
#include "venue_fake.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "fake_symbols.hpp"

namespace kestrune::e2e {

// An absent parameter and an empty one both read as empty. The view points into this request's
// query, so it must not outlive it.
std::string_view RestAsk::param(std::string_view name) const {
  const auto found = query.find(name);
  return found == query.end() ? std::string_view{} : std::string_view(found->second);
}

// The whole text must be a number in range: "12" gives 12, while "12x", an empty text or an
// overflow gives the fallback.
std::int64_t RestAsk::number(std::string_view name, std::int64_t fallback) const {
  const auto text = param(name);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() ? value : fallback;
}

std::string same_native(bool /*spot*/, std::string_view symbol) {
  return std::string(symbol);
}

std::string_view no_contract_size(bool /*spot*/, std::string_view /*symbol*/) {
  return {};
}

std::string trade_rows(std::span<const WireTrade> trades, std::string (*row)(const WireTrade&)) {
  std::string rows;
  for (const auto& trade : trades) {
    rows += rows.empty() ? "" : ",";
    rows += row(trade);
  }
  return rows;
}

bool path_in(std::string_view path, std::span<const std::string_view> paths) {
  return std::ranges::find(paths, path) != paths.end();
}

WireTrade wire_trade(const WireStream& stream, const ScriptedTrade& scripted, std::string_view contract,
                     std::int64_t time_ms) {
  const auto* symbol = find_fake_symbol(stream.symbol);
  return {.stream = stream,
          .id = scripted.id,
          .price = decimal_text(scripted.price_ticks, symbol->price_decimals),
          .size = contract.empty() ? decimal_text(scripted.lots, symbol->lot_decimals)
                                   : fmt::format("{}", scripted.lots),
          .lots = scripted.lots,
          .buyer_maker = scripted.buyer_maker,
          .time_ms = time_ms};
}

std::string newest_first_rows(std::span<const WireTrade> trades, std::string (*row)(const WireTrade&)) {
  std::string rows;
  for (auto trade = trades.rbegin(); trade != trades.rend(); ++trade) {
    rows += rows.empty() ? "" : ",";
    rows += row(*trade);
  }
  return rows;
}

// Another path and an unknown symbol both give nullopt, so the caller can't tell them apart.
std::optional<WireStream> history_named(const VenueFake& venue, const RestAsk& ask, std::string_view path, bool spot,
                                        std::string_view param) {
  return ask.path == path ? wire_stream(venue, spot, ask.param(param)) : std::nullopt;
}

std::span<const VenueFake* const> venue_fakes() {
  static const std::array<const VenueFake*, types::venue_count> all{&binance_fake(), &bybit_fake(), &okx_fake(),
                                                                    &bitget_fake(),  &gate_fake(),  &mexc_fake(),
                                                                    &htx_fake(),     &kucoin_fake()};
  return all;
}

// Compares in the venue's spelling for the given market, so the same text may match on spot and
// not on perp.
std::optional<WireStream> wire_stream(const VenueFake& venue, bool spot, std::string_view native) {
  for (const auto& fake : fake_symbols) {
    if (venue.native(spot, fake.symbol) == native) {
      return WireStream{std::string(native), std::string(fake.symbol), spot};
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
