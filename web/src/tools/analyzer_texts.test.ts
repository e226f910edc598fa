import { describe, expect, it } from "vitest";
import { runStatus } from "./analyzer_records";
import {
  cvdNote, footprintStateText, inMove, liftText, marketCells, moveBadges, moveFacts, noAlertsText, noSignalsText, onchainHeading, patternCell,
  progressPercent, progressText, runOptionText, sortMoves, summaryNote, unlockNote,
} from "./analyzer_texts";
import { fmtDateTime, fmtTime } from "./formats";

const start = new Date(2026, 11, 18, 10, 0).getTime();
const minute = 60_000;

describe("progress", () => {
  const status = (extra: Record<string, unknown>) => runStatus({ run_id: "m1", state: "running", phase: "scan", done: 0, total: 0, current: "", moves_found: 0, waiting: false, ...extra });
  it.each([
    ["nothing counted yet", {}, "Looking for moves · 0/… · 0 moves found", 0],
    ["one move, a coin at work, waiting", { phase: "moves", done: 3, total: 8, current: "SOLUSDT", moves_found: 1, waiting: true },
      "Collecting data around each move · 3/8 · SOLUSDT · 1 move found · waiting for the Binance rate limit", 38],
    ["the comparison phase", { phase: "baseline", done: 8, total: 8, moves_found: 12 }, "Measuring quiet moments (for comparison) · 8/8 · 12 moves found", 100],
    ["a phase of a later back end", { phase: "sorting", done: 1, total: 3 }, "sorting · 1/3 · 0 moves found", 33],
    ["a stopped run", { state: "error", error: "days must be between 0.25 and 3", done: 5, total: 9 }, "Stopped: days must be between 0.25 and 3", 0],
    ["a stopped run without its reason", { state: "error", error: null }, "Stopped: error", 0],
    ["a cancelled run", { state: "cancelled", done: 2, total: 4 }, "Cancelled", 0],
    ["a count past its total", { done: 12, total: 10 }, "Looking for moves · 12/10 · 0 moves found", 100],
  ])("%s", (_name, extra, text, percent) => {
    expect(progressText(status(extra))).toBe(text);
    expect(progressPercent(status(extra))).toBe(percent);
  });

  it("reads a status of any shape as an empty one", () => {
    expect(runStatus("<b>")).toEqual({ run_id: "", state: "", phase: "", done: 0, total: 0, current: "", moves_found: 0, waiting: false, error: null });
  });
});

describe("run texts", () => {
  it("writes a run's option and summary note", () => {
    const summary = { run_id: "m1", finished: start, moves: 14, params: { min_pct: 5, max_minutes: 15, days: 2 } };
    expect(runOptionText(summary)).toBe(`${fmtDateTime(start)} · 14 moves · 5% in 15 min · 2 d`);
    const run = { params: { min_pct: 8, max_minutes: 10 }, summary: { coins: 212, from: start - 86_400_000, to: start, baseline: 300, footprint_ok: 9, moves: 14, coins_failed: [] } };
    const note = `212 coins · ${fmtDateTime(start - 86_400_000)} → ${fmtDateTime(start)} · ≥8% within 10 min · 300 quiet windows for comparison · footprint for 9/14`;
    expect(summaryNote(run)).toBe(note);
    expect(summaryNote({ ...run, summary: { ...run.summary, coins_failed: ["AUSDT", "BUSDT"] } })).toBe(`${note} · 2 coins could not be read`);
    // History that covers the period reads as the period; a shorter one says where it starts.
    expect(summaryNote({ ...run, summary: { ...run.summary, history_from: start - 86_400_000 } })).toBe(note);
    expect(summaryNote({ ...run, summary: { ...run.summary, history_from: start - 4 * 3_600_000 } })).toBe(
      `212 coins · ${fmtDateTime(start - 4 * 3_600_000)} → ${fmtDateTime(start)} (history from then only, of ${fmtDateTime(start - 86_400_000)} asked)` +
        " · ≥8% within 10 min · 300 quiet windows for comparison · footprint for 9/14",
    );
  });

  it.each([
    ["a percent with its pair", [3, 10], 30.4, { text: "30%", pair: " 3/10", title: "3 of 10" }],
    ["no percent", [0, 0], null, { text: "–", pair: " 0/0", title: "0 of 0" }],
    ["a broken pair", "x", 12.5, { text: "13%", pair: " –/–", title: "– of –" }],
  ])("pattern cell: %s", (_name, pair, pct, cell) => expect(patternCell(pair, pct)).toEqual(cell));

  it.each([
    [1.5, "1.5×", "az-lift-high"],
    [1.49, "1.5×", ""],
    [0.67, "0.7×", "dim"],
    [0.68, "0.7×", ""],
    [null, "–", ""],
  ])("lift %s reads %s", (lift, text, cls) => expect(liftText(lift)).toEqual({ text, cls }));
});

describe("badges of a move", () => {
  const signal = (kind: string, t: number, side = "bull") => ({ kind, t, side, lo: 1, hi: 2 });
  const move = (extra: Record<string, unknown>) => ({ start, end: start + 5 * minute, footprint: { status: "ok", signals: [] }, ...extra });
  const texts = (extra: Record<string, unknown>) => moveBadges(move(extra)).map((badge) => (badge.cls ? `${badge.text} [${badge.cls}]` : badge.text));

  it.each([
    ["none", {}, []],
    ["pre-move footprint kinds before the start only", { footprint: { status: "ok", signals: [signal("exhaustion", start - minute), signal("absorption", start - 2 * minute, "bear"), signal("delta_divergence", start - minute), signal("stacked_imbalance", start)] } }, ["FP 2"]],
    ["too old", { footprint: { status: "too_old" } }, ["no FP [dim]"]],
    ["skipped", { footprint: { status: "skipped" } }, ["no FP [dim]"]],
    ["off has no badge", { footprint: { status: "off" } }, []],
    ["divergence", { cvd: { divergence: true, perp_net_pre: 0.12 } }, ["CVD div"]],
    ["on-chain alerts before the start, one high", { onchain: { alerts: [{ ts: start - minute, severity: "high" }, { ts: start - 2 * minute, severity: "minor" }, { ts: start + minute, severity: "high" }] } }, ["onchain 2 [high]"]],
    ["on-chain alerts after the start only", { onchain: { alerts: [{ ts: start + minute, severity: "high" }] } }, []],
    ["an unlock", { unlocks: [{ ts: start + 86_400_000, usd: 2_000_000 }] }, ["unlock"]],
    ["OI at exactly -2", { at_start: { oi_change_pct: -2 } }, ["OI -2.0%"]],
    ["OI below 2", { at_start: { oi_change_pct: 1.99 } }, []],
    ["all in order", { footprint: { status: "ok", signals: [signal("exhaustion", start - minute)] }, cvd: { divergence: true }, onchain: { alerts: [{ ts: start - 1 }] }, unlocks: [{}], at_start: { oi_change_pct: 3.14 } },
      ["FP 1", "CVD div", "onchain 1", "unlock", "OI +3.1%"]],
  ])("%s", (_name, extra, badges) => expect(texts(extra)).toEqual(badges));

  it("titles the badges with their items", () => {
    const badges = moveBadges(move({
      footprint: { status: "ok", signals: [signal("exhaustion", start - minute), signal("stacked_imbalance", start - 2 * minute, "bear")] },
      cvd: { divergence: true, perp_net_pre: 0.123, spot_net_pre: null },
      onchain: { alerts: [{ ts: start - minute, kind: "deposit", usd: 1_500_000 }] },
      unlocks: [{ ts: start + 3600_000, usd: 4_560_000 }],
    }));
    expect(badges.map((badge) => badge.title)).toEqual([
      `${fmtTime(start - minute)} Exhaustion (bullish)\n${fmtTime(start - 2 * minute)} Stacked imbalance (bearish)`,
      "perp +12% vs spot 0% net taker flow",
      `${fmtDateTime(start - minute)} deposit $1.50M`,
      `${fmtDateTime(start + 3600_000)} $4.56M`,
    ]);
  });

  it("sorts newest or biggest first, a move without the number last", () => {
    const moves = [{ id: "a", start: 1, pct: -9 }, { id: "b", start: 3, pct: 5 }, { id: "c" }, { id: "d", start: 2, pct: 12 }];
    expect(sortMoves(moves, "time").map((m) => m.id)).toEqual(["b", "d", "a", "c"]);
    expect(sortMoves(moves, "size").map((m) => m.id)).toEqual(["d", "a", "b", "c"]);
  });
});

describe("detail texts", () => {
  it.each([
    ["ok", { status: "ok", trades: 123456, group: 4 }, `${(123456).toLocaleString()} trades, 4 ticks per row`, "No signals in this window."],
    ["ok, one tick", { status: "ok", trades: 10, group: 1 }, "10 trades, 1 tick per row", "No signals in this window."],
    ["truncated", { status: "truncated", covered_to: start }, `trades stopped at ${fmtTime(start)} (page limit)`, "No signals in this window."],
    ["too old", { status: "too_old", note: "ignored" }, "too old: Binance serves trades for about 2 days", "—"],
    ["off", { status: "off" }, "not included in this run", "—"],
    ["skipped", { status: "skipped" }, "skipped: the run's trade budget was used up", "—"],
    ["an error with its note", { status: "error", note: "no trades fetched for this window" }, "no trades fetched for this window", "—"],
    ["another status alone", { status: "later" }, "later", "—"],
  ])("footprint %s", (_name, footprint, state, empty) => {
    expect(footprintStateText(footprint)).toBe(state);
    expect(noSignalsText(footprint)).toBe(empty);
  });

  it("marks the market rows from the start to a minute past the end bar", () => {
    const move = { start, end: start + 5 * minute };
    expect([start - 1, start, start + 6 * minute, start + 6 * minute + 1, Number.NaN].map((t) => inMove(t, move))).toEqual([false, true, true, false, false]);
  });

  it("writes a market row with a dash for every missing value", () => {
    const cells = marketCells({ t: start, price: 0.000123456789, oi_usd: 12_300_000, oi_change_pct: -1.25, glsr: 1.234, ttpr: null, taker: 0.9, funding: 0.0001, basis_pct: -0.0123, vol_x: 3.25, rsi_1h: 71.6 });
    expect(cells.map((cell) => cell.text)).toEqual([fmtTime(start), "0.000123457", "$12.30M", "-1.3%", "1.23", "–", "0.90", "0.0100%", "-0.012%", "3.3×", "72"]);
    expect(cells[3].cls).toBe("down");
    expect(marketCells({}).map((cell) => cell.text)).toEqual(Array(11).fill("–"));
  });

  it("writes the facts, a market cap of 0 as missing", () => {
    const facts = moveFacts({ oi_change_pct: 2.5, funding: -0.00025, glsr: 1.5, ttpr: 2, taker_pre: 1.1, rsi_1h: 55.5, vol_avg_min_usd: 7800, mcap_now: 0 });
    expect(facts.map((fact) => `${fact.label}: ${fact.text}`)).toEqual([
      "OI change (30 min before): +2.5%", "Funding: -0.0250%", "Long/short accounts: 1.50", "Top traders' positions L/S: 2.00",
      "Taker buy/sell (before): 1.10", "1h RSI: 56", "Avg volume / min (24 h): $7.8K", "Market cap (today): –",
    ]);
    expect(facts[0].cls).toBe("up");
    expect(moveFacts({}).map((fact) => fact.text)).toEqual(["–", "–", "–", "–", "–", "–", "N/A", "–"]);
  });

  it.each([
    ["spot and divergence", { perp_net_pre: 0.081, spot_net_pre: -0.04, spot: [1], divergence: true }, "30 min before: perp takers +8% of volume net, spot -4% · divergence"],
    ["no spot market", { perp_net_pre: -0.2, spot: null }, "30 min before: perp takers -20% of volume net, no spot market"],
    ["nothing measured", {}, "30 min before: perp takers – of volume net, no spot market"],
  ])("CVD note: %s", (_name, cvd, text) => expect(cvdNote(cvd)).toBe(text));

  it("heads the on-chain card by its look-back and says why it is empty", () => {
    expect(onchainHeading({ from: start, lookback: "4h", prior_move: start + minute })).toBe(`Onchain alerts · from ${fmtDateTime(start)} (4 h: another big move on ${fmtDateTime(start + minute)})`);
    expect(onchainHeading({ from: start, lookback: "3d" })).toBe(`Onchain alerts · from ${fmtDateTime(start)} (3 days)`);
    expect(noAlertsText({ watcher_had_alerts: true })).toBe("No alerts for this coin in that time.");
    expect(noAlertsText({ watcher_had_alerts: false })).toBe(
      "No alerts stored for any coin in that time: the onchain watcher was probably not running (it runs while an Overview tab is open).",
    );
  });

  it.each([
    [{ pct_circ: 1.234, insider_pct: 62.4 }, "1.23% of circulating · 62% team/investors"],
    [{ pct_circ: 0.5, insider_pct: 0 }, "0.50% of circulating"],
    [{ insider_pct: 40 }, "40% team/investors"],
    [{}, ""],
  ])("unlock note %j", (unlock, text) => expect(unlockNote(unlock)).toBe(text));
});
