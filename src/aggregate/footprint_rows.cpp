#include "aggregate/footprint_rows.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "app/log/log.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {

namespace {

constexpr std::int64_t slow_lock_ms = 200;

std::expected<boost::json::array, std::string> bars_json(const FlowState& state, std::int64_t tf, std::int64_t from,
                                                         std::int64_t to, const FootprintRequest& request) {
  auto bars = flow::bucket_trades(state, tf, from, to, request.group, request.mask);
  if (!bars) {
    return std::unexpected(bars.error());
  }
  boost::json::array list;
  list.reserve(bars->size());
  for (const auto& bar : *bars) {
    list.push_back(bar.to_value());
  }
  return list;
}

}  // namespace

std::expected<RequestSpan, std::string> request_span(const FootprintRequest& request, const types::Clock& clock) {
  const auto tf = chart_bar_ms(request.tf_min, request.group, request.from, request.to);
  if (!tf) {
    return std::unexpected(tf.error());
  }
  const std::int64_t live_open = bucket_start(clock.now_ms(), *tf);
  return RequestSpan{.tf_ms = *tf, .live_open = live_open, .closed_end = std::min(request.to, live_open)};
}

std::expected<boost::json::value, std::string> footprint_rows(const SymbolFlow& flow, const FootprintRequest& request,
                                                              ResultCache& cache,
                                                              const std::atomic<std::uint64_t>& history_epoch,
                                                              const types::Clock& clock) {
  const auto span = request_span(request, clock);
  if (!span) {
    return std::unexpected(span.error());
  }
  const std::int64_t tf_ms = span->tf_ms;
  const std::int64_t live_open = span->live_open;
  const std::int64_t closed_end = span->closed_end;
  boost::json::array bars;

  if (request.from < closed_end) {
    const std::uint64_t epoch = history_epoch.load();
    std::string key = fmt::format("{}|fp|{}|{}|{}|{}|{}", flow.symbol, tf_ms, request.from, closed_end, request.group,
                                  request.mask);
    auto closed = cache.find(key, epoch);
    if (!closed) {
      std::expected<boost::json::array, std::string> computed;
      {
        const std::scoped_lock lock(flow.mutex);
        computed = bars_json(flow.state, tf_ms, request.from, closed_end, request);
      }
      if (!computed) {
        return std::unexpected(computed.error());
      }
      closed = boost::json::value(std::move(*computed));
      cache.store(std::move(key), epoch, *closed);
    }
    if (closed->is_array()) {
      bars = std::move(closed->as_array());
    }
  }

  const std::int64_t lock_started = clock.now_ms();
  const std::scoped_lock lock(flow.mutex);
  const std::int64_t waited = clock.now_ms() - lock_started;
  if (waited >= slow_lock_ms) {
    app::log::info("kbw_lib::hub", "slow call: footprint {} waited {} ms for the symbol lock", flow.symbol, waited);
  }
  if (live_open < request.to) {
    auto live = bars_json(flow.state, tf_ms, std::max(live_open, request.from), request.to, request);
    if (!live) {
      return std::unexpected(live.error());
    }
    for (auto& bar : *live) {
      bars.push_back(std::move(bar));
    }
  }
  return boost::json::object{{"bars", std::move(bars)},
                             {"tick", types::f64_value(flow.state.tick())},
                             {"buffer_start", flow.state.buffer_start()}};
}

}  // namespace kestrune::aggregate
