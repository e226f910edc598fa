#include "aggregate/footprint_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "app/log/log.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {

namespace {

constexpr std::int64_t slow_lock_ms = 200;

// Room for a bar's members and a cell's triplet of numbers, so one reservation usually covers the text.
constexpr std::size_t bar_text_bytes = 96;
constexpr std::size_t cell_text_bytes = 48;

std::expected<std::string, std::string> bars_text(const FlowState& state, std::int64_t tf, std::int64_t from,
                                                  std::int64_t to, const FootprintRequest& request) {
  auto bars = flow::bucket_trades(state, tf, from, to, request.group, request.mask);
  if (!bars) {
    return std::unexpected(bars.error());
  }
  std::size_t estimate = 0;
  for (const auto& bar : *bars) {
    estimate += bar_text_bytes + bar.cells.size() * cell_text_bytes;
  }
  std::string text;
  text.reserve(estimate);
  for (const auto& bar : *bars) {
    if (!text.empty()) {
      text += ',';
    }
    bar.append_json(text);
  }
  return text;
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

void FootprintAnswer::append_json(std::string& out) const {
  const std::size_t closed_size = closed ? closed->size() : 0;
  out.reserve(out.size() + closed_size + live.size() + 64);
  out += R"({"bars":[)";
  if (closed_size > 0) {
    out += *closed;
  }
  if (closed_size > 0 && !live.empty()) {
    out += ',';
  }
  out += live;
  out += R"(],"buffer_start":)";
  types::append_i64(out, buffer_start);
  out += R"(,"tick":)";
  types::append_f64(out, tick);
  out += '}';
}

std::expected<FootprintAnswer, std::string> footprint_rows(const SymbolFlow& flow, const FootprintRequest& request,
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
  FootprintAnswer answer;

  if (request.from < closed_end) {
    const std::uint64_t epoch = history_epoch.load();
    std::string key = fmt::format("{}|fp|{}|{}|{}|{}|{}", flow.symbol, tf_ms, request.from, closed_end, request.group,
                                  request.mask);
    auto closed = cache.find(key, epoch);
    if (!closed) {
      std::expected<std::string, std::string> computed;
      {
        const std::scoped_lock lock(flow.mutex);
        computed = bars_text(flow.state, tf_ms, request.from, closed_end, request);
      }
      if (!computed) {
        return std::unexpected(computed.error());
      }
      closed = std::make_shared<const std::string>(std::move(*computed));
      cache.store(std::move(key), epoch, *closed);
    }
    answer.closed = std::move(*closed);
  }

  const std::int64_t lock_started = clock.now_ms();
  const std::scoped_lock lock(flow.mutex);
  const std::int64_t waited = clock.now_ms() - lock_started;
  if (waited >= slow_lock_ms) {
    app::log::info("kbw_lib::hub", "slow call: footprint {} waited {} ms for the symbol lock", flow.symbol, waited);
  }
  if (live_open < request.to) {
    auto live = bars_text(flow.state, tf_ms, std::max(live_open, request.from), request.to, request);
    if (!live) {
      return std::unexpected(live.error());
    }
    answer.live = std::move(*live);
  }
  answer.tick = flow.state.tick();
  answer.buffer_start = flow.state.buffer_start();
  return answer;
}

}  // namespace kestrune::aggregate
