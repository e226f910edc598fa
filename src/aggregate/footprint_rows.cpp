#include "aggregate/footprint_rows.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "aggregate/bars.hpp"
#include "aggregate/history_epoch.hpp"
#include "app/log/log.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {

namespace {

constexpr std::int64_t slow_lock_ms = 200;

struct WrittenBars {
  std::vector<BarText> texts;
  KeptBars fresh;  // bars written now that may be kept
};

// The bars of [from, to): a kept text where its minutes are unchanged, else written anew. A bar written anew that
// ends at or before keep_end is also returned to be kept.
std::expected<WrittenBars, std::string> write_bars(const FlowState& state, const FootprintRequest& request,
                                                   std::int64_t tf, std::int64_t from, std::int64_t to,
                                                   std::int64_t keep_end, const KeptBars& kept) {
  WrittenBars written;
  RowGatherer gatherer;
  std::string scratch;
  auto next_kept = kept.begin();
  auto walked = flow::for_each_bar(state, tf, from, to, [&](std::int64_t start, MinuteMap::const_iterator first,
                                                            MinuteMap::const_iterator last) {
    const auto minute_count = static_cast<std::size_t>(std::distance(first, last));
    while (next_kept != kept.end() && next_kept->start < start) {
      ++next_kept;
    }
    if (next_kept != kept.end() && next_kept->start == start && next_kept->first_minute == first->first &&
        next_kept->minute_count == minute_count) {
      written.texts.push_back(next_kept->text);
      return;
    }
    scratch.clear();
    volume_profile_poc(start, gatherer.gather(first, last, request.group, request.mask)).append_json(scratch);
    auto text = std::make_shared<const std::string>(scratch);
    if (types::sat_add(start, tf) <= keep_end) {
      written.fresh.push_back(
          KeptBar{.start = start, .first_minute = first->first, .minute_count = minute_count, .text = text});
    }
    written.texts.push_back(std::move(text));
  });
  if (!walked) {
    return std::unexpected(walked.error());
  }
  return written;
}

}  // namespace

std::expected<RequestSpan, std::string> request_span(const FootprintRequest& request, const types::Clock& clock) {
  const auto tf = chart_bar_ms(request.tf_min, request.group, request.from, request.to);
  if (!tf) {
    return std::unexpected(tf.error());
  }
  const std::int64_t now = clock.now_ms();
  const std::int64_t live_open = bucket_start(now, *tf);
  return RequestSpan{.tf_ms = *tf, .now = now, .live_open = live_open, .closed_end = std::min(request.to, live_open)};
}

void FootprintAnswer::append_json(std::string& out) const {
  constexpr std::size_t frame_bytes = 96;  // the members around the bars, with the longest numbers
  std::size_t size = frame_bytes;
  for (const auto& text : bars) {
    size += text->size() + 1;
  }
  out.reserve(out.size() + size);
  out += R"({"bars":[)";
  for (std::size_t index = 0; index < bars.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    out += *bars[index];
  }
  out += R"(],"buffer_start":)";
  types::append_i64(out, buffer_start);
  out += R"(,"tick":)";
  types::append_f64(out, tick);
  out += '}';
}

std::expected<FootprintAnswer, std::string> footprint_rows(const SymbolFlow& flow, const SymbolEpoch& symbol_epoch,
                                                           const FootprintRequest& request, ResultCache& cache,
                                                           const types::Clock& clock) {
  const auto span = request_span(request, clock);
  if (!span) {
    return std::unexpected(span.error());
  }
  FootprintAnswer answer;

  if (request.from < span->closed_end) {
    // Read before the bars, so a trade that changes one of them after this moves the epoch past what is kept.
    const SymbolEpochMark epoch = symbol_epoch.mark();
    // Only bars that ended this long ago are kept: any trade for one of them from now on moves the epoch.
    const std::int64_t keep_end = std::min(span->closed_end, types::sat_sub(span->now, late_trade_ms));
    const BarSeriesKey key{.symbol = flow.symbol, .tf_ms = span->tf_ms, .group = request.group, .mask = request.mask};
    const auto kept = cache.find(key, epoch);
    std::expected<WrittenBars, std::string> closed;
    std::int64_t held_from = 0;
    {
      const std::scoped_lock lock(flow.mutex);
      closed = write_bars(flow.state, request, span->tf_ms, request.from, span->closed_end, keep_end,
                          kept ? *kept : KeptBars{});
      held_from = flow.state.first_ts();
    }
    if (!closed) {
      return std::unexpected(closed.error());
    }
    if (!closed->fresh.empty()) {
      cache.add(key, epoch, std::move(closed->fresh), held_from);
    }
    answer.bars = std::move(closed->texts);
  }

  const std::int64_t lock_started = clock.now_ms();
  const std::scoped_lock lock(flow.mutex);
  const std::int64_t waited = clock.now_ms() - lock_started;
  if (waited >= slow_lock_ms) {
    app::log::info("kbw_lib::hub", "slow call: footprint {} waited {} ms for the symbol lock", flow.symbol, waited);
  }
  if (span->live_open < request.to) {
    auto live = write_bars(flow.state, request, span->tf_ms, std::max(span->live_open, request.from), request.to,
                           /*keep_end=*/std::numeric_limits<std::int64_t>::min(), KeptBars{});
    if (!live) {
      return std::unexpected(live.error());
    }
    std::ranges::move(live->texts, std::back_inserter(answer.bars));
  }
  answer.tick = flow.state.tick();
  answer.buffer_start = flow.state.buffer_start();
  return answer;
}

}  // namespace kestrune::aggregate
