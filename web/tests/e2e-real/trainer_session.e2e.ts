// The replay trainer on the real program against the fakes' trainer market (one minute path anchored at D0, two
// UTC days ago), driven by its commands on the page's socket as the page sends them: a whole session from its
// start to the review, a blind one, the small caps of both sources with their data panel, and the commands'
// own rules (a cancel from a second browser, argument errors before any work).
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { command, pushedEvents, recordSockets, value, waitForLink } from "./page_socket";
import { logDir } from "./program";
import { soon, useRealPage } from "./real_page";

// The exports go to the Downloads folder, which the program takes from XDG_DOWNLOAD_DIR: one of the test's own.
const downloads = join(logDir, "trainer_session_downloads");
rmSync(downloads, { recursive: true, force: true });
mkdirSync(downloads, { recursive: true });
process.env.XDG_DOWNLOAD_DIR = downloads;

const real = useRealPage("trainer_session", { trades: 20, intervalMs: 50, trainer: true });
const page = () => real.page;
const minuteMs = 60_000;
const hourMs = 60 * minuteMs;
const dayMs = 24 * hourMs;

interface SessionInfo {
  id: number;
  symbol: string | null;
  blind: boolean;
  base_time_s: number | null;
  cursor_label: string;
}

interface StepReply {
  cursor_label: string;
  paused_on_event: boolean;
  trade: unknown;
}

interface ChartBar {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

interface ChartReply {
  bars: ChartBar[];
  cursor_time: number;
  cursor_label: string;
  exhausted: boolean;
}

interface BasicTrade {
  side: string;
  r: number;
  outcome: string;
  minutes_to_resolution: number | null;
}

interface NoTradeReply {
  result: { atr: number; long: BasicTrade; short: BasicTrade; best_r: number; missed: boolean };
  ref_price: number;
  levels: Array<[string, number]>;
  symbol: string;
  plan_cursor_label: string;
  decision_bars: number;
}

interface FinishReply {
  trade: { entry1: number | null; initial_sl: number; close_reason: string | null };
  analysis: { net_r: number; funding: number; fees: number };
  symbol: string;
  plan_cursor_label: string;
  closed_label: string | null;
  decision_bars: number;
}

interface CoinCard {
  available: boolean;
  reason: string | null;
  rows: unknown[];
  warnings: string[];
}

interface PackCount {
  target: number;
  downloaded: number;
}

interface PackProgress {
  running: boolean;
  majors: PackCount;
  shitcoins: PackCount;
  failures: number;
  last_error: string | null;
}

interface PackStatus {
  progress: PackProgress;
  majors: { total: number; unused: number };
  shitcoins: { total: number; unused: number };
  offline: boolean;
}

// The simulator's worked long: a limit entry at 100 filled by 07:00's dip, half out at 110 in 08:30's spike with
// the stop moved to breakeven, the rest out at 09:00.
const scriptedPlan = (scale = 1) => ({
  side: "long",
  entry1: { price: 100 * scale, pct: 100 },
  sl: 95 * scale,
  tps: [
    { price: 110 * scale, pct: 50 },
    { price: 120 * scale, pct: 50 },
  ],
  be_after_tp1: true,
});

let day0 = 0;
const at = (hours: number, minutes = 0) => day0 + hours * hourMs + minutes * minuteMs;
// The trainer's cursor labels: "2026-12-27 07:00 UTC".
const label = (ms: number) => `${new Date(ms).toISOString().slice(0, 16).replace("T", " ")} UTC`;

async function dayZero(): Promise<number> {
  if (day0 === 0) day0 = (await real.fakes!.trainer()).day0_ms;
  return day0;
}

async function start(args: Record<string, unknown>): Promise<SessionInfo> {
  await dayZero();
  return value<SessionInfo>(page(), "bt_start_session", { tf: "1h", historyBars: 50, blind: false, ...args });
}

// The trainer's stored minutes of a symbol, read from its database with the sqlite3 shell (WAL: the reader never
// blocks the program); the symbol is the test's own constant.
function storedMinutes(symbol: string): number {
  const sql = `SELECT count(*) AS n FROM candles_1m WHERE symbol = '${symbol}'`;
  const text = execFileSync("sqlite3", ["-readonly", "-json", join(real.dataDir, "backtest.sqlite"), sql], { encoding: "utf8" });
  return (JSON.parse(text) as Array<{ n: number }>)[0].n;
}

const allRequests = async () => Object.values((await real.fakes!.trainer()).requests).reduce((sum, n) => sum + n, 0);

const requests = async (host: string) => (await real.fakes!.trainer()).requests[host] ?? 0;

// A second browser on the same program: its own page and socket.
async function secondClient(): Promise<Page> {
  const second = await real.browser.newPage();
  await second.addInitScript(recordSockets);
  await second.goto(real.run!.link);
  await waitForLink(second, soon.timeout);
  return second;
}

describe("the replay trainer against the fakes' trainer market", () => {
  it("runs a trade and a pass from their start to the statistics, the CSVs and the review", async () => {
    await dayZero();
    await value(page(), "bt_set_setting", { key: "horizon_days", value: 1 });
    const trade = await start({ mode: "majors", symbol: "BTCUSDT", startMs: at(5) });
    expect(trade.symbol).toBe("BTCUSDT");
    expect(trade.cursor_label).toBe(label(at(5)));
    const stepped = await value<StepReply>(page(), "bt_step", { sessionId: trade.id, tf: "1h", n: 2 });
    expect(stepped.cursor_label).toBe(label(at(7)));
    await value(page(), "bt_place_plan", { sessionId: trade.id, plan: scriptedPlan(), tf: "1h" });
    // Each fill pauses the replay on the minute after it; the funding at 08:00 does not.
    const pauses: Array<[string, boolean]> = [];
    for (let step = 0; step < 3; ++step) {
      const reply = await value<StepReply>(page(), "bt_step", { sessionId: trade.id, tf: "1h", n: 3 });
      pauses.push([reply.cursor_label, reply.paused_on_event]);
    }
    expect(pauses).toEqual([
      [label(at(7, 1)), true],
      [label(at(8, 31)), true],
      [label(at(9, 1)), true],
    ]);
    const finished = await value<FinishReply>(page(), "bt_finish_trade", { sessionId: trade.id });
    expect(finished.analysis.net_r).toBeCloseTo(0.9837812, 9);
    expect(finished.closed_label).toBe(label(at(9)));
    expect(finished.plan_cursor_label).toBe(label(at(7)));
    expect(finished.decision_bars).toBe(2);

    // A pass at 04:00 on flat hours: no true range, so the ATR is 1 % of 101.
    const pass = await start({ mode: "majors", symbol: "BTCUSDT", startMs: at(3) });
    expect((await value<StepReply>(page(), "bt_step", { sessionId: pass.id, tf: "1h", n: 1 })).cursor_label).toBe(label(at(4)));
    const passed = await value<NoTradeReply>(page(), "bt_no_trade", { sessionId: pass.id, tf: "1h" });
    expect(passed.ref_price).toBe(101);
    const levels = Object.fromEntries(passed.levels);
    expect(Object.keys(levels)).toEqual(["LONG SL", "LONG TP", "SHORT SL", "SHORT TP"]);
    expect(levels["LONG SL"]).toBeCloseTo(99.99, 9);
    expect(levels["LONG TP"]).toBeCloseTo(103.02, 9);
    expect(levels["SHORT SL"]).toBeCloseTo(102.01, 9);
    expect(levels["SHORT TP"]).toBeCloseTo(98.98, 9);
    const { long, short } = passed.result;
    expect([long.outcome, short.outcome]).toEqual(["stop loss", "stop loss"]);
    expect(long.r).toBeCloseTo(-1.15920012, 9);
    expect(long.minutes_to_resolution).toBe(180);
    expect(short.r).toBeCloseTo(-1.15080012, 9);
    expect(short.minutes_to_resolution).toBe(270);
    expect(passed.result.missed).toBe(false);

    const stats = await value<{ stats: { count: number; total_r: number }; no_trade: { count: number; missed: number } }>(
      page(),
      "bt_get_stats",
      { groupBy: "side" },
    );
    expect(stats.stats.count).toBe(1);
    expect(stats.stats.total_r).toBeCloseTo(0.9837812, 9);
    expect(stats.no_trade).toMatchObject({ count: 1, missed: 0 });

    const [tradesCsv, sessionsCsv] = await value<string[]>(page(), "bt_export_csv");
    const rows = (path: string) => readFileSync(path, "utf8").trim().split("\n").length - 1;
    expect(tradesCsv).toMatch(/trades-.*\.csv$/);
    expect(rows(tradesCsv)).toBe(1);
    expect(rows(sessionsCsv)).toBe(2);
    const [markdown] = await value<string[]>(page(), "bt_export_review");
    const review = readFileSync(markdown, "utf8");
    expect(review).toContain("- 1 trades (1 majors, 0 shitcoins), 1 passes (No trade)");
    expect(review).toContain("- Win rate 100%, average +0.98R, total +0.98R, expectancy +0.98R per trade.");
    expect(review).toContain("- Costs: fees $1, funding -0$ across all trades.");
  });

  it("keeps a blind session's coin and times hidden until the finish answers the real prices", async () => {
    await dayZero();
    const replies: unknown[] = [];
    const hidden = async <T>(cmd: string, args: Record<string, unknown>) => {
      const reply = await value<T>(page(), cmd, args);
      replies.push(reply);
      return reply;
    };
    const info = await hidden<SessionInfo>("bt_start_session", {
      mode: "majors",
      symbol: "BTCUSDT",
      startMs: at(5),
      tf: "1h",
      historyBars: 50,
      blind: true,
    });
    expect(info.blind).toBe(true);
    expect(info.symbol).toBeNull();
    const chart = await hidden<ChartReply>("bt_get_chart", { sessionId: info.id, tf: "1h", bars: 50 });
    expect(chart.bars.length).toBeGreaterThan(10);
    // Every bar before 05:00 is the fake's flat 101, times one factor, at a time moved by whole days.
    const factor = chart.bars[0].close / 101;
    expect(factor < 0.6 || factor >= 1.7).toBe(true);
    for (const bar of chart.bars) {
      expect([bar.open, bar.high, bar.low, bar.close].map((price) => price / factor)).toEqual([101, 101, 101, 101].map((p) => expect.closeTo(p, 6)));
    }
    const shift = chart.bars.at(-1)!.time * 1000 - at(4);
    expect(Number.isInteger(shift / dayMs)).toBe(true);
    expect(shift).not.toBe(0);
    await hidden("bt_step", { sessionId: info.id, tf: "1h", n: 2 });
    await hidden("bt_place_plan", { sessionId: info.id, plan: scriptedPlan(factor), tf: "1h" });
    await hidden("bt_step", { sessionId: info.id, tf: "1h", n: 3 });
    await hidden("bt_get_panel", { sessionId: info.id });
    for (const reply of replies) expect(JSON.stringify(reply)).not.toContain("BTC");
    const finished = await value<FinishReply>(page(), "bt_finish_trade", { sessionId: info.id });
    expect(finished.symbol).toBe("BTCUSDT");
    expect(finished.trade.entry1).toBeCloseTo(100, 6);
    expect(finished.trade.initial_sl).toBeCloseTo(95, 6);
    expect(finished.analysis.net_r).toBeCloseTo(0.9837812, 6);
  });

  it("charts a Bitunix-only small cap from Bitunix and fills a Binance small cap's panel from CoinGecko", async () => {
    await dayZero();
    const bitunixBefore = await requests("fapi.bitunix.com");
    const moss = await start({ mode: "shitcoins", symbol: "MOSSUSDT", startMs: at(9) });
    expect(await requests("fapi.bitunix.com")).toBeGreaterThan(bitunixBefore);
    // The bars before the cursor's: the dip's hour and the spike's.
    const chart = await value<ChartReply>(page(), "bt_get_chart", { sessionId: moss.id, tf: "1h", bars: 4 });
    expect(chart.bars.map((bar) => [bar.time * 1000, bar.open, bar.high, bar.low, bar.close])).toEqual([
      [at(6), 101, 101, 101, 101],
      [at(7), 101, 101.5, 99.5, 101],
      [at(8), 101, 110.5, 101, 108],
    ]);
    const mossPanel = await value<CoinCard>(page(), "bt_get_panel", { sessionId: moss.id });
    expect(mossPanel.available).toBe(false);
    expect(mossPanel.reason).toMatch(/^Listed on Bitunix only: /);

    const geckoBefore = await requests("api.coingecko.com");
    const glim = await start({ mode: "shitcoins", symbol: "GLIMUSDT", startMs: at(5) });
    const panel = await value<CoinCard>(page(), "bt_get_panel", { sessionId: glim.id });
    expect(panel.available).toBe(true);
    expect(await requests("api.coingecko.com")).toBeGreaterThan(geckoBefore);
    const text = JSON.stringify(panel.rows);
    expect(text).toMatch(/Market Cap/);
    expect(text).toMatch(/approx/);
    expect(panel.warnings.filter((warning) => warning.startsWith("fetch failed"))).toEqual([]);
  });

  it("ends a slow step on a cancel from a second browser, and refuses bad arguments before any work", async () => {
    await dayZero();
    const second = await secondClient();
    try {
      // A cancel with nothing in flight cancels nothing that starts later.
      expect(await value(second, "bt_cancel_load")).toBeNull();
      const info = await start({ mode: "majors", symbol: "ETHUSDT", startMs: at(-30) });

      // A step of 3000 minutes asks for three pages of minutes; the first is stored when the cancel comes.
      await real.fakes!.trainerSlow(3_000);
      const klinesBefore = await requests("fapi.binance.com");
      const step = command(page(), "bt_step", { sessionId: info.id, tf: "1m", n: 3000 }, 60_000);
      await expect.poll(() => requests("fapi.binance.com"), soon).toBeGreaterThanOrEqual(klinesBefore + 2);
      expect(await value(second, "bt_cancel_load")).toBeNull();
      expect(await step).toEqual({ ok: false, value: undefined, error: "Cancelled" });
      await real.fakes!.trainerSlow(0);
      // The first page stays stored; the cursor stays where it was.
      expect(storedMinutes("ETHUSDT")).toBeGreaterThanOrEqual(1000);
      const still = await value<ChartReply>(page(), "bt_get_chart", { sessionId: info.id, tf: "1h", bars: 1 });
      expect(still.cursor_label).toBe(label(at(-30)));
      const again = await value<StepReply>(page(), "bt_step", { sessionId: info.id, tf: "1m", n: 3000 });
      expect(again.cursor_label).toBe(label(at(-30) + 3000 * minuteMs));

      // The data panel is no loading command: a cancel leaves it be.
      const glim = await start({ mode: "shitcoins", symbol: "GLIMUSDT", startMs: at(-20) });
      await real.fakes!.trainerSlow(2_000);
      const panel = command(page(), "bt_get_panel", { sessionId: glim.id }, 90_000);
      const before = await requests("fapi.binance.com");
      await expect.poll(() => requests("fapi.binance.com"), soon).toBeGreaterThan(before);
      expect(await value(second, "bt_cancel_load")).toBeNull();
      await real.fakes!.trainerSlow(0);
      const answered = await panel;
      expect(answered.ok).toBe(true);
      expect((answered.value as CoinCard).available).toBe(true);

      // Bad arguments: refused by the decoding, with nothing asked of the fakes and the session where it was.
      const refusals: Array<[string, Record<string, unknown>, RegExp]> = [
        ["bt_start_session", { mode: "majors", symbol: "BTCUSDT", startMs: at(5), tf: "1h", historyBars: 500.5, blind: false }, /historyBars/],
        ["bt_step", { sessionId: -1, tf: "1h", n: 1 }, /sessionId/],
        ["bt_step", { sessionId: info.id, tf: "2h", n: 1 }, /tf/],
        ["bt_start_random", { mode: "majors", tf: "1h", historyBars: 50, blind: false, required: [5] }, /required/],
        ["bt_place_plan", { sessionId: info.id, plan: { side: "long", entry1: { price: 100, pct: 100 } }, tf: "1h" }, /missing field `sl`/],
        ["bt_get_stats", {}, /groupBy/],
        ["bt_pack_start", { majors: 1, shitcoins: 1, minVolume: 0 }, /required/],
      ];
      const quiet = await allRequests();
      for (const [cmd, args, error] of refusals) {
        const reply = await command(page(), cmd, args);
        expect(reply.ok, cmd).toBe(false);
        expect(reply.error, cmd).toMatch(error);
      }
      expect(await allRequests()).toBe(quiet);
      const chart = await value<ChartReply>(page(), "bt_get_chart", { sessionId: info.id, tf: "1m", bars: 1 });
      expect(chart.cursor_label).toBe(again.cursor_label);
    } finally {
      await second.close();
    }
  });

  it("downloads a pack of one case a mode, then starts a session from it offline with nothing asked of the fakes", async () => {
    await dayZero();
    const started = await value<PackStatus>(page(), "bt_pack_start", { majors: 1, shitcoins: 1, minVolume: 1_000_000, required: [] });
    expect(started.progress.running).toBe(true);
    const progress = async () => (await pushedEvents(page(), "bt-pack-progress")).map((event) => event.payload as PackProgress);
    await expect.poll(async () => (await progress()).some((event) => !event.running), { timeout: 100_000, interval: 500 }).toBe(true);
    const last = (await progress()).find((event) => !event.running)!;
    expect(last).toMatchObject({ majors: { target: 1, downloaded: 1 }, shitcoins: { target: 1, downloaded: 1 }, failures: 0 });
    const status = await value<PackStatus>(page(), "bt_pack_status");
    expect(status.majors).toEqual({ total: 1, unused: 1 });
    expect(status.shitcoins).toEqual({ total: 1, unused: 1 });

    await value(page(), "bt_set_offline", { on: true });
    try {
      const before = await allRequests();
      const info = await value<SessionInfo>(page(), "bt_start_pack_case", { mode: "majors", tf: "1h", historyBars: 50, blind: false });
      const chart = await value<ChartReply>(page(), "bt_get_chart", { sessionId: info.id, tf: "1h", bars: 50 });
      expect(chart.bars.length).toBeGreaterThan(0);
      await value(page(), "bt_step", { sessionId: info.id, tf: "1h", n: 1 });
      expect(await allRequests()).toBe(before);
      expect((await value<PackStatus>(page(), "bt_pack_status")).majors).toEqual({ total: 1, unused: 0 });
    } finally {
      await value(page(), "bt_set_offline", { on: false });
    }
  });
});
