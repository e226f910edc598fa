/*
 * Three coroutines turn a start request into a NewSession, and each failure comes back as text
 * instead of a session. Random starts first work out how much past and future a start needs, then
 * branch by mode; the small-cap branch draws repeatedly until a pick passes its local and volume
 * checks. A named start looks the coin up and checks the time, while a pack case brings its own
 * coin and time. The public functions take the state and the arguments by value, so both outlive
 * every suspension, and the helpers borrow the arguments from the caller awaiting them.
 */
#include "bt/commands/start_commands.hpp"

#include <fmt/format.h>

#include "bt/candles.hpp"
#include "bt/commands/create_session.hpp"
#include "bt/commands/start_picks.hpp"
#include "bt/commands/start_snapshots.hpp"
#include "bt/db/cases.hpp"
#include "bt/ingest/day_volume.hpp"
#include "bt/state/blind.hpp"
#include "bt/state/horizon.hpp"
#include "bt/universe/majors.hpp"
#include "bt/universe/perps.hpp"
#include "bt/universe/resolve_ticker.hpp"
#include "bt/universe/small_caps.hpp"
#include "types/time_units.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::bt {
namespace {

using StartResult = std::expected<SessionInfo, std::string>;

// The three strings and three integers convert silently into one another's places, so a swapped
// argument at a call compiles. The designated initialisers must keep the declaration order of
// NewSession's fields.
NewSession new_session(std::string symbol, std::string source, std::int64_t onboard_ms, std::string mode,
                       std::int64_t start_ms, sim::Tf tf, std::int64_t history_bars, bool blind) {
  return {.symbol = std::move(symbol),
          .source = std::move(source),
          .onboard_ms = onboard_ms,
          .mode = std::move(mode),
          .start_ms = start_ms,
          .history_bars = history_bars,
          .tf = tf,
          .blind = blind};
}

// args is a reference into bt_start_random's frame, which stays suspended until this coroutine
// ends. Spawned without being awaited, it could outlive those arguments.
StartReply start_major(std::shared_ptr<AppState> state, const StartRandomArgs& args, std::int64_t hist_ms,
                       std::int64_t hi_ms) {
  auto majors = co_await load_majors(state->binance, *state->db, *state->clock);
  if (!majors) {
    co_return std::unexpected(std::move(majors.error()));
  }
  auto perps = co_await load_perps(state->binance, *state->db, *state->clock);
  if (!perps) {
    co_return std::unexpected(std::move(perps.error()));
  }
  // A major that resolves to no perp is dropped here instead of failing the start; the perp
  // supplies the onboard time that bounds the pick.
  std::vector<Perp> candidates;
  for (const auto& major : majors->majors) {
    if (auto perp = resolve_ticker(*perps, major.symbol)) {
      candidates.push_back(std::move(*perp));
    }
  }
  auto pick = pick_major_start(candidates, hist_ms, hi_ms, thread_random());
  if (!pick) {
    co_return std::unexpected(std::string("No coin has enough history for this timeframe and history length"));
  }
  co_return co_await create_session(state, new_session(pick->perp.symbol, "binance", pick->perp.onboard_ms, "majors",
                                                       pick->start_ms, args.tf, args.history_bars, args.blind));
}

StartReply start_small_cap(std::shared_ptr<AppState> state, const StartRandomArgs& args, std::int64_t hist_ms,
                           std::int64_t now_ms, std::int64_t hi_ms) {
  auto coins = co_await load_shitcoins(state->binance, state->bitunix, *state->db, *state->clock);
  if (!coins) {
    co_return std::unexpected(std::move(coins.error()));
  }
  const double min_volume = args.min_volume.value_or(default_min_volume);
  // Kept as a named local because the inputs below hold only a view of it, and of the coins and
  // ranges, across every try and wait.
  const auto required = args.required.value_or(std::vector<std::string>{});
  SnapshotRanges ranges;
  if (!required.empty()) {
    auto read = state->db->step([&](db::Connection& conn) { return recorded_ranges(conn, required); });
    if (!read) {
      co_return std::unexpected(std::move(read.error()));
    }
    ranges = std::move(*read);
  }
  const WeightedInputs inputs{
      .coins = *coins, .required = required, .hist_ms = hist_ms, .now_ms = now_ms, .hi_ms = hi_ms, .ranges = &ranges};
  // Each try is a fresh draw from the same inputs. No window at all ends the start at once, while
  // a missing snapshot or a low volume only uses up one of the 60 tries.
  for (int attempt = 0; attempt < random_start_attempts; ++attempt) {
    auto pick = pick_weighted_start(inputs, thread_random());
    if (!pick) {
      co_return std::unexpected(std::string("No coin satisfies the required data coverage for this history length"));
    }
    // A recorded stretch can still have a gap at the picked minute, so a snapshot close before it
    // is required: for a start at 12:00, from about 11:45. This database read comes before the
    // volume lookup, which may have to wait.
    if (pick->kind == WindowKind::recorded) {
      auto near = state->db->step(
          [&](db::Connection& conn) { return has_snapshot_near(conn, pick->coin.symbol, pick->start_ms); });
      if (!near) {
        co_return std::unexpected(std::move(near.error()));
      }
      if (!*near) {
        continue;
      }
    }
    auto volume = co_await day_quote_volume(*state->db, state->candle_clients(), pick->coin.symbol,
                                            pick->coin.source, pick->start_ms, *state->clock);
    // A failed lookup ends the whole start; only a volume that was read and is too low leads to
    // another draw. A volume equal to the minimum passes.
    if (!volume) {
      co_return std::unexpected(std::move(volume.error()));
    }
    if (*volume >= min_volume) {
      co_return co_await create_session(
          state, new_session(pick->coin.symbol, pick->coin.source, pick->coin.onboard_ms, "shitcoins",
                             pick->start_ms, args.tf, args.history_bars, args.blind));
    }
  }
  co_return std::unexpected(fmt::format(
      "Could not find a coin with 24h volume >= ${:.0f} at a random time; lower the liquidity filter", min_volume));
}

}  // namespace

StartReply bt_start_random(std::shared_ptr<AppState> state, StartRandomArgs args) {
  // With a horizon of 30 days, the latest start is 32 days before now. The past needed is capped
  // at 500 bars: 1000 bars of h1 ask for 500 hours here, yet the session is still given the full
  // 1000.
  const auto horizon_ms = state->db->step([](db::Connection& conn) { return horizon_days(conn); }) * types::day_ms;
  const auto now_ms = state->clock->now_ms();
  const auto hist_ms = history_span_ms(args.history_bars, sim::tf_bar_ms(args.tf));
  const auto hi_ms = latest_random_start(now_ms, horizon_ms);
  if (args.mode == "majors") {
    co_return co_await start_major(state, args, hist_ms, hi_ms);
  }
  if (args.mode == "shitcoins") {
    co_return co_await start_small_cap(state, args, hist_ms, now_ms, hi_ms);
  }
  co_return std::unexpected(fmt::format("Unknown mode {}", args.mode));
}

StartReply bt_start_session(std::shared_ptr<AppState> state, StartSessionArgs args) {
  if (args.start_ms > max_start_ms || args.start_ms < -max_start_ms) {
    co_return std::unexpected(std::string("Start time out of range"));
  }
  std::string symbol;
  // Stays as it is when the coin comes from the perps; the small-cap branch replaces it with the
  // coin's own source.
  std::string source = "binance";
  std::int64_t onboard_ms = 0;
  if (args.mode == "shitcoins") {
    auto coins = co_await load_shitcoins(state->binance, state->bitunix, *state->db, *state->clock);
    if (!coins) {
      co_return std::unexpected(std::move(coins.error()));
    }
    // " pepe " becomes "PEPE", which matches the ticker PEPE or the symbol PEPEUSDT. The first
    // match in list order wins, and the error below quotes the text as it was typed.
    const auto typed = types::unicode_upper(types::trim_white_space(args.symbol));
    const auto found = std::ranges::find_if(*coins, [&](const Coin& coin) {
      return coin.symbol == typed || coin.symbol == typed + "USDT" || coin.ticker == typed;
    });
    if (found == coins->end()) {
      co_return std::unexpected(fmt::format(
          "{} is not in the shitcoin universe (Binance USDT perps outside the majors, plus Bitunix-only coins)",
          args.symbol));
    }
    symbol = found->symbol;
    source = found->source;
    onboard_ms = found->onboard_ms;
  } else {
    auto perps = co_await load_perps(state->binance, *state->db, *state->clock);
    if (!perps) {
      co_return std::unexpected(std::move(perps.error()));
    }
    auto perp = resolve_ticker(*perps, args.symbol);
    if (!perp) {
      co_return std::unexpected(fmt::format("{} is not a Binance USDT-M perpetual", args.symbol));
    }
    symbol = perp->symbol;
    onboard_ms = perp->onboard_ms;
  }
  // Aligned before the checks, so they judge the same time the session gets.
  const auto start_ms = bar_start(args.start_ms, types::minute_ms);
  const auto now_ms = state->clock->now_ms();
  // Leaves at least one minute of trading before the start. Listed at 12:00:30, a coin is refused
  // at 12:01 and accepted from 12:02. The requested history length is not checked here, unlike in
  // a random start.
  if (start_ms < onboard_ms + types::minute_ms) {
    co_return std::unexpected(fmt::format("{} has no data before {}", symbol, utc_label(onboard_ms)));
  }
  // Exactly 24 hours ago still passes. The clock is read after the lists are loaded, so time spent
  // waiting counts.
  if (start_ms > now_ms - types::day_ms) {
    co_return std::unexpected(
        std::string("Start time must be at least one day in the past so there is something to replay"));
  }
  co_return co_await create_session(state, new_session(std::move(symbol), std::move(source), onboard_ms, args.mode,
                                                       start_ms, args.tf, args.history_bars, args.blind));
}

StartReply bt_start_pack_case(std::shared_ptr<AppState> state, StartPackArgs args) {
  // The case is marked used before the session exists, so another start cannot draw it during the
  // wait below.
  auto taken = state->db->step([&](db::Connection& conn) { return db::take_random_case(conn, args.mode); });
  if (!taken) {
    co_return std::unexpected(std::move(taken.error()));
  }
  if (!*taken) {
    co_return std::unexpected(
        fmt::format("No unused {} cases in the pack: download more, or reset the used flags", args.mode));
  }
  // The outer layer carries a database error and the inner one an empty pool; both are ruled out
  // above. The reference points into taken, which must live until the release below has read the
  // id.
  const auto& pack_case = **taken;
  auto created = co_await create_session(state, new_session(pack_case.symbol, pack_case.source, pack_case.onboard_ms,
                                                            args.mode, pack_case.start_ms, args.tf,
                                                            args.history_bars, args.blind));
  if (!created) {
    // Released so that it can be drawn again; a failed release leaves it used.
    (void)state->db->step([&](db::Connection& conn) { return db::release_case(conn, pack_case.id); });
  }
  // The creation's own error is answered, whatever became of the release.
  co_return created;
}

}  // namespace kestrune::bt
