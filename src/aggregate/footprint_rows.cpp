#include "aggregate/footprint_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "aggregate/bars.hpp"
#include "log/log.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::aggregate {

namespace {

constexpr std::int64_t slow_lock_ms = 200;

// The texts of sizes written lately, by their bits: a symbol's cells repeat the same few trade sizes over and over,
// and finding a double's shortest digits is the costliest part of writing a bar.
class SizeTexts {
public:
  // Writes the size's text at `at`, returning its end; at most text_bytes are written.
  char* put(char* at, float size) {
    const auto bits = std::bit_cast<std::uint32_t>(size);
    Entry& entry = entries_[(bits * 2654435761U) >> (32 - index_bits)];
    if (entry.length == 0 || entry.bits != bits) {
      text_.clear();
      types::append_f64(text_, static_cast<double>(size));
      entry.bits = bits;
      entry.length = static_cast<std::uint8_t>(std::min(text_.size(), sizeof(entry.text)));
      std::memcpy(entry.text, text_.data(), entry.length);
    }
    std::memcpy(at, entry.text, sizeof(entry.text));
    return at + entry.length;
  }

  static constexpr std::size_t text_bytes = 27;

private:
  static constexpr int index_bits = 12;
  struct Entry {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[text_bytes] = {};  // a double's text takes at most 24 bytes
  };
  std::array<Entry, std::size_t{1} << index_bits> entries_{};
  std::string text_;
};

// A bar written into the reply's own text that may be kept: where its text lies there.
struct WrittenBar {
  std::int64_t start = 0;
  std::int64_t first_minute = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Buffers kept between the calls of a thread, so that a call does not churn the heap.
struct Scratch {
  RowSums<float> rows;
  SizeTexts sizes;
  std::vector<WrittenBar> written;
};

Scratch& thread_scratch() {
  thread_local const std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();
  return *scratch;
}

// Room for one cell's text, "[row,sell,buy],", as long as it usually is: several sources' cells share a row, and a
// reservation past the heap's mapping threshold would come from fresh pages on every call.
constexpr std::size_t cell_text_bytes = 40;
constexpr std::size_t bar_frame_bytes = 128;
// The longest a cell's text may be: ",[row,sell,buy]" with room for a size's whole text slot.
constexpr std::size_t max_cell_bytes = 2 + 20 + 2 * (1 + SizeTexts::text_bytes) + 1;

// A stretch of the reply: of a kept block, or of the call's own text when block is null.
struct ReplyPart {
  const BarText* block = nullptr;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Writes the bars of a call, the closed part and then the live part, each counted as the bucketed readers count
// theirs: fresh text into the call's own text, kept bars as stretches of their blocks, so that a reply served from
// the kept bars copies none of them.
class BarWriter {
public:
  BarWriter(std::string& out, std::vector<ReplyPart>& parts, Scratch& scratch, const FlowState& state,
            const FootprintRequest& request, std::int64_t tf)
      : out_(out), parts_(parts), scratch_(scratch), state_(state), request_(request), tf_(tf) {}

  // Bars written from here on that end by keep_end are noted to be kept.
  void begin_part(std::int64_t keep_end) {
    keep_end_ = keep_end;
    bars_ = 0;
  }

  // The bars of [from, to), from aligned to its bar, from the minutes; those that end by keep_end are noted.
  std::expected<void, std::string> write_minutes(std::int64_t from, std::int64_t to) {
    auto walked = flow::for_each_bar(state_, tf_, from, to,
                                     [&](std::int64_t start, MinuteMap::const_iterator first,
                                         MinuteMap::const_iterator last) { write_bar(start, first, last); });
    if (!walked) {
      return walked;
    }
    return counted();
  }

  // A kept bar right after the one before it in the same block extends that stretch over the comma between.
  std::expected<void, std::string> copy(const KeptBar& bar) {
    ++bars_;
    if (own_from_ == out_.size() && !parts_.empty() && parts_.back().block != nullptr &&
        parts_.back().block->get() == bar.block.get() &&
        parts_.back().offset + parts_.back().length + 1 == bar.offset) {
      parts_.back().length += 1 + bar.length;
      return counted();
    }
    separate();
    end_own_part();
    parts_.push_back({.block = &bar.block, .offset = bar.offset, .length = bar.length});
    return counted();
  }

  // The own text written since the last kept stretch becomes a part.
  void end_own_part() {
    if (own_from_ < out_.size()) {
      parts_.push_back({.offset = own_from_, .length = out_.size() - own_from_});
    }
    own_from_ = out_.size();
  }

  // Bytes the minutes of [from, to) may take, for a reservation made once.
  std::size_t estimate(std::int64_t from, std::int64_t to) const {
    std::size_t bytes = 0;
    const auto [first, last] = minutes_in(state_, from, to);
    for (auto minute = first; minute != last; ++minute) {
      bytes += minute->second.cells.size() * cell_text_bytes + bar_frame_bytes;
    }
    return bytes;
  }

private:
  void separate() {
    if (any_) {
      out_ += ',';
    }
    any_ = true;
  }

  std::expected<void, std::string> counted() const {
    if (bars_ > max_bars) {
      return std::unexpected(too_many_bars());
    }
    return {};
  }

  // The same text as FootprintBar::append_json of the bar volume_profile_poc makes of these rows.
  void write_bar(std::int64_t start, MinuteMap::const_iterator first, MinuteMap::const_iterator last) {
    separate();
    ++bars_;
    const std::size_t offset = out_.size();
    out_ += R"({"cells":[)";
    float best = -1.0F;
    std::int64_t poc = 0;
    double delta = 0;
    double vol = 0;
    // A bar has no more rows than its minutes have cells: the cells' text goes straight into the reply, with room
    // for the longest text of each.
    std::size_t cells = 0;
    for (auto minute = first; minute != last; ++minute) {
      cells += minute->second.cells.size();
    }
    const std::size_t cells_from = out_.size();
    out_.resize_and_overwrite(cells_from + cells * max_cell_bytes, [&](char* text, std::size_t) {
      char* at = text + cells_from;
      scratch_.rows.gather(first, last, request_.group, request_.mask, [&](std::int64_t row, float sell, float buy) {
        if (at != text + cells_from) {
          *at++ = ',';
        }
        *at++ = '[';
        at = std::to_chars(at, at + 20, row).ptr;
        *at++ = ',';
        at = scratch_.sizes.put(at, sell);
        *at++ = ',';
        at = scratch_.sizes.put(at, buy);
        *at++ = ']';
        const float total = sell + buy;
        if (total > best) {
          best = total;
          poc = row;
        }
        delta += static_cast<double>(buy - sell);
        vol += static_cast<double>(total);
      });
      return static_cast<std::size_t>(at - text);
    });
    out_ += R"(],"delta":)";
    types::append_f64(out_, delta);
    out_ += R"(,"poc":)";
    types::append_i64(out_, poc);
    out_ += R"(,"t":)";
    types::append_i64(out_, start);
    out_ += R"(,"vol":)";
    types::append_f64(out_, vol);
    out_ += '}';
    if (types::sat_add(start, tf_) <= keep_end_) {
      scratch_.written.push_back(
          {.start = start, .first_minute = first->first, .offset = offset, .length = out_.size() - offset});
    }
  }

  std::string& out_;
  std::vector<ReplyPart>& parts_;
  Scratch& scratch_;
  const FlowState& state_;
  const FootprintRequest& request_;
  const std::int64_t tf_;
  std::int64_t keep_end_ = std::numeric_limits<std::int64_t>::min();
  std::size_t bars_ = 0;       // in this part
  bool any_ = false;           // in the reply
  std::size_t own_from_ = 0;  // own text not yet in parts_
};

// What a closed range is made of: kept bars copied, the rest read from the minutes.
struct Piece {
  const KeptBar* kept = nullptr;
  std::int64_t from = 0;  // without a kept bar: the minutes' range
  std::int64_t to = 0;
};

// The closed bars of [from aligned, closed_end), in order: kept bars where the series covers them, unless the bar
// reaches past closed_end or the retention took some of its minutes; the minutes elsewhere.
std::vector<Piece> plan_closed(const FlowState& state, const KeptSeries* series, std::int64_t tf, std::int64_t from,
                               std::int64_t closed_end) {
  std::vector<Piece> pieces;
  const std::int64_t aligned = bucket_start(from, tf);
  std::int64_t cursor = aligned;
  const auto read_to = [&](std::int64_t to) {
    if (cursor < to) {
      pieces.push_back({.from = cursor, .to = to});
    }
  };
  if (series != nullptr && !state.minutes().empty()) {
    const std::int64_t first_minute = state.minutes().begin()->first;
    const std::int64_t front_bar = bucket_start(first_minute, tf);
    for (const auto& span : series->covered) {
      const std::int64_t span_from = std::max(span.from, cursor);
      const std::int64_t span_to = std::min(span.to, closed_end);
      if (span_from >= span_to) {
        continue;
      }
      read_to(span_from);
      cursor = span_from;
      auto bar = std::ranges::lower_bound(series->bars, span_from, {}, &KeptBar::start);
      for (; bar != series->bars.end() && bar->start < span_to; ++bar) {
        const std::int64_t end = types::sat_add(bar->start, tf);
        if (bar->start < front_bar) {
          continue;  // none of its minutes is held
        }
        read_to(bar->start);
        if (end > closed_end || (bar->start == front_bar && bar->first_minute != first_minute)) {
          pieces.push_back({.from = bar->start, .to = std::min(end, closed_end)});
        } else {
          pieces.push_back({.kept = &*bar});
        }
        cursor = std::min(end, closed_end);
      }
      cursor = std::max(cursor, span_to);
    }
  }
  read_to(closed_end);
  return pieces;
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

std::expected<FootprintAnswer, std::string> footprint_rows(const SymbolFlow& flow, const SymbolEpoch& symbol_epoch,
                                                           const FootprintRequest& request, ResultCache& cache,
                                                           const types::Clock& clock) {
  const auto span = request_span(request, clock);
  if (!span) {
    return std::unexpected(span.error());
  }
  const std::int64_t tf = span->tf_ms;
  const bool closed_part = request.from < span->closed_end;
  // Read before the bars, so a trade that changes one of them after this moves the epoch past what is kept.
  const SymbolEpochMark epoch = symbol_epoch.mark();
  // Only bars that ended this long ago are kept: any trade for one of them from now on moves the epoch.
  const std::int64_t keep_end = std::min(span->closed_end, types::sat_sub(span->now, late_trade_ms));
  const BarSeriesKey key{.symbol = flow.symbol, .tf_ms = tf, .group = request.group, .mask = request.mask};
  const auto series = closed_part ? cache.find(key, epoch) : nullptr;

  Scratch& scratch = thread_scratch();
  scratch.written.clear();
  std::string out;
  std::vector<ReplyPart> parts;
  std::int64_t held_from = 0;
  {
    const std::int64_t lock_started = clock.now_ms();
    const std::scoped_lock lock(flow.mutex);
    const std::int64_t waited = clock.now_ms() - lock_started;
    if (waited >= slow_lock_ms) {
      log::info("kbw_lib::hub", "slow call: footprint {} waited {} ms for the symbol lock", flow.symbol, waited);
    }
    const auto& state = flow.state;
    const std::vector<Piece> pieces =
        closed_part ? plan_closed(state, series.get(), tf, request.from, span->closed_end) : std::vector<Piece>{};
    const std::int64_t live_from = std::max(span->live_open, request.from);
    const bool live_part = span->live_open < request.to;

    BarWriter writer(out, parts, scratch, state, request, tf);
    std::size_t room = bar_frame_bytes;
    for (const auto& piece : pieces) {
      room += piece.kept != nullptr ? 1 : writer.estimate(piece.from, piece.to);
    }
    if (live_part) {
      room += writer.estimate(live_from, request.to);
    }
    out.reserve(room);
    out += R"({"bars":[)";
    writer.begin_part(keep_end);
    for (const auto& piece : pieces) {
      auto written = piece.kept != nullptr ? writer.copy(*piece.kept) : writer.write_minutes(piece.from, piece.to);
      if (!written) {
        return std::unexpected(written.error());
      }
    }
    if (live_part) {
      writer.begin_part(/*keep_end=*/std::numeric_limits<std::int64_t>::min());
      if (auto written = writer.write_minutes(live_from, request.to); !written) {
        return std::unexpected(written.error());
      }
    }
    out += R"(],"buffer_start":)";
    types::append_i64(out, state.buffer_start());
    out += R"(,"tick":)";
    types::append_f64(out, state.tick());
    out += '}';
    writer.end_own_part();
    held_from = state.first_ts();
  }
  // Moved only now: a short text's bytes move with it.
  const auto own = std::make_shared<const std::string>(std::move(out));
  FootprintAnswer answer;
  for (const auto& part : parts) {
    const BarText& owner = part.block != nullptr ? *part.block : own;
    answer.text.add(owner, std::string_view(*owner).substr(part.offset, part.length));
  }

  // Every bar that ends by keep_end was copied from the series or noted here, or has no minute.
  const std::int64_t cover_end = bucket_start(keep_end, tf);
  const std::int64_t cover_from = bucket_start(request.from, tf);
  if (closed_part && !scratch.written.empty()) {
    // The noted bars are kept as slices of the call's own text, with no copy: bars written one after another lie
    // there a comma apart, so a later reply of them is one stretch of it.
    KeptBars fresh;
    fresh.reserve(scratch.written.size());
    for (const auto& bar : scratch.written) {
      fresh.push_back({.start = bar.start, .first_minute = bar.first_minute, .block = own, .offset = bar.offset, .length = bar.length});
    }
    cache.add(key, epoch, std::move(fresh), held_from, {.from = cover_from, .to = std::max(cover_end, cover_from)});
  }
  return answer;
}

}  // namespace kestrune::aggregate
