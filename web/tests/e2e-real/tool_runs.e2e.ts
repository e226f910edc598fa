// The background tools of the real program against the fake exchanges' tool coins, driven by their commands
// on the page's socket: the move analyzer finds MOVEUSDT's one scripted rise, measures a quiet control
// window beside it and exports the stored run, the market scan flags exactly the squeeze, funding and volume coins, and the unlock-document
// finder matches MOVE with CoinGecko, crawls its site and writes the reading bundle, whose result then puts
// MOVE's unlocks into the calendar once approved.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { command, value } from "./page_socket";
import { useRealPage } from "./real_page";

const real = useRealPage("tool_runs", { trades: 200, intervalMs: 50, toolCoins: true });
const page = () => real.page;
// Runs on a loaded machine pace their requests through the program's limiter: long, but bounded.
const run = { timeout: 100_000, interval: 500 };
const hourMs = 3_600_000;

interface AnalyzerStatus {
  run_id: string;
  state: string;
  error: string | null;
}

interface MoveDocument {
  symbol: string;
  dir: string;
  start: number;
  footprint: { status: string };
}

interface AnalyzerRun {
  summary: { coins: number; coins_failed: string[]; moves: number; up: number; baseline: number; footprint_ok: number };
  moves: MoveDocument[];
  patterns: unknown[];
}

interface ScanJob {
  state: string;
  progress: { done: number; total: number };
  results: Array<{ symbol: string; matched: Array<{ badge: string }> }>;
}

interface DocsState {
  running: boolean;
  progress: { phase?: string; status?: string } & Record<string, unknown>;
  coins: Array<{ coin: string; stage: string; pages: Array<{ url: string }> }>;
}

// A scan started and followed to its end.
async function scanToTheEnd(): Promise<ScanJob> {
  const started = await value<{ job_id: string }>(page(), "tool_scan_start", {});
  let job: ScanJob | undefined;
  await expect
    .poll(async () => {
      job = await value<ScanJob>(page(), "tool_job_get", { jobId: started.job_id, wait: 5 });
      return job.state;
    }, run)
    .toBe("done");
  return job!;
}

const futuresDataRequests = async () => ((await real.fakes!.stats()) as { futures_data_requests: number }).futures_data_requests;

describe("the tools against the real program", () => {
  it("finds the scripted move with a control window, stores the run and exports it as CSV", async () => {
    const started = await value<{ run_id: string; already_running: boolean }>(page(), "analyzer_start", { params: { days: 2 } });
    expect(started.already_running).toBe(false);
    await expect
      .poll(async () => (await value<AnalyzerStatus>(page(), "analyzer_status")).state, run)
      .not.toBe("running");
    const status = await value<AnalyzerStatus>(page(), "analyzer_status");
    expect(status.error).toBeNull();
    expect(status.state).toBe("done");

    const stored = await value<AnalyzerRun>(page(), "analyzer_run", { id: started.run_id });
    // BTC, ETH and the six trading tool perpetuals; the TradFi and the settling contract are left out.
    expect(stored.summary).toMatchObject({ coins: 8, coins_failed: [], moves: 1, up: 1, baseline: 1, footprint_ok: 1 });
    expect(stored.moves).toHaveLength(1);
    const [move] = stored.moves;
    expect(move).toMatchObject({ symbol: "MOVEUSDT", dir: "up", footprint: { status: "ok" } });
    // The rise starts 20 hours before the fakes' start, a few seconds before this test's.
    expect(Date.now() - move.start).toBeGreaterThan(20 * hourMs - 60_000);
    expect(Date.now() - move.start).toBeLessThan(21 * hourMs);
    expect(stored.patterns.length).toBeGreaterThan(0);

    const runs = await value<Array<{ run_id: string }>>(page(), "analyzer_runs");
    expect(runs.map((listed) => listed.run_id)).toEqual([started.run_id]);
    // Saving to the desktop is the window's alone; the remote link offers the export.
    expect(await command(page(), "analyzer_save", { id: "latest", format: "csv" })).toMatchObject({
      ok: false,
      error: "unknown command 'analyzer_save'",
    });
    const csv = await value<string>(page(), "analyzer_export", { id: started.run_id, format: "csv" });
    const lines = csv.trim().split("\n");
    expect(lines).toHaveLength(2);
    expect(lines[1]).toMatch(/^MOVEUSDT,/);
  });

  it("flags exactly the squeeze, funding and volume coins", async () => {
    const job = await scanToTheEnd();
    // The five trading perpetuals of 5 M USD a day or more: BTC, ETH and THIN trade less.
    expect(job.progress).toMatchObject({ done: 5, total: 5 });
    const flagged = Object.fromEntries(job.results.map((row) => [row.symbol, row.matched.map((flag) => flag.badge)]));
    expect(flagged).toEqual({ FUNDUSDT: ["HIGH FUNDING"], SPIKEUSDT: ["VOLUME SPIKE"], SQZUSDT: ["SHORT SQUEEZE"] });
    // The statistics a scan reads stay cached until the next five-minute mark: a second scan within the same
    // five minutes asks Binance for none. Two scans that straddle a mark are run again.
    const mark = () => Math.floor(Date.now() / 300_000);
    for (let attempt = 0; ; ++attempt) {
      const before = mark();
      await scanToTheEnd();
      const asked = await futuresDataRequests();
      expect(asked).toBeGreaterThan(0);
      await scanToTheEnd();
      if (mark() !== before && attempt === 0) continue;
      expect(await futuresDataRequests()).toBe(asked);
      break;
    }
    const refused = await command(page(), "tool_scan_start", { minVolume: -1 });
    expect(refused).toMatchObject({ ok: false, error: "min_volume_usd must be a number >= 0" });
  });

  it("finds MOVE's unlock schedule on its site, and a result of the reading step reaches the calendar", async () => {
    const refused = await command(page(), "feeds_unlock_docs_run", { step: "read" });
    expect(refused).toMatchObject({ ok: false, error: "unknown step" });
    await value(page(), "feeds_unlock_docs_run", { step: "find" });
    const again = await command(page(), "feeds_unlock_docs_run", { step: "find" });
    expect(again).toMatchObject({ ok: false, error: "a scan is already running" });
    await expect.poll(async () => (await value<DocsState>(page(), "feeds_unlock_docs_get")).running, run).toBe(false);
    // A stop with no run going answers the state and changes nothing.
    expect((await value<DocsState>(page(), "feeds_unlock_docs_stop")).running).toBe(false);
    const state = await value<DocsState>(page(), "feeds_unlock_docs_get");
    expect(JSON.stringify(state.progress)).toMatch(/docs with a schedule found for 1 of \d coins; 1 new or changed, saved for \/read-unlocks/);
    const move = state.coins.find((coin) => coin.coin === "MOVE");
    expect(move).toBeDefined();
    // The docs page and the tokenomics page score; the page robots.txt refuses is never read.
    expect(move!.pages.map((kept) => kept.url).sort()).toEqual([
      "https://docs.moveprotocol.example/",
      "https://moveprotocol.example/tokenomics",
    ]);
    const folder = join(real.dir, "unlock-docs");
    const bundle = readFileSync(join(folder, "inbox", "MOVE.md"), "utf8");
    expect(bundle).toContain("result_file: ../results/MOVE.json");
    expect(bundle).toContain("12-month cliff");
    // Coins the finder matched without a site get no bundle.
    expect(existsSync(join(folder, "inbox", "BTC.md"))).toBe(false);

    const launch = new Date(Date.now() - 90 * 86_400_000).toISOString().slice(0, 10);
    writeFileSync(
      join(folder, "results", "MOVE.json"),
      JSON.stringify({
        found: true,
        tge_date: launch,
        groups: [{ name: "Team", tokens: 200_000_000, at_tge_pct: 0, cliff_months: 0, vesting: "monthly", vest_months: 24, category: "insiders" }],
      }),
    );
    // Reading the state imports the waiting result; the bundle it answers leaves the inbox.
    const imported = await value<DocsState>(page(), "feeds_unlock_docs_get");
    expect(imported.coins.find((coin) => coin.coin === "MOVE")?.stage).toBe("read");
    expect(existsSync(join(folder, "inbox", "MOVE.md"))).toBe(false);
    await value(page(), "feeds_unlock_docs_review", { review: { coin: "MOVE", status: "ok" } });
    // The approved schedule's instalments are the calendar's MOVE entries: a 24th of the team's tokens each,
    // a month apart from the launch, on whole days.
    const calendar = await value<{ items: Array<{ coin: string; ts: number; tokens: number }> }>(page(), "feeds_unlocks");
    const instalments = calendar.items.filter((item) => item.coin === "MOVE").sort((a, b) => a.ts - b.ts);
    expect(instalments.length).toBeGreaterThan(0);
    const launchMs = Date.parse(`${launch}T00:00:00Z`);
    for (const [index, item] of instalments.entries()) {
      expect(item.tokens).toBeCloseTo(200_000_000 / 24, 0);
      expect(item.ts % 86_400_000).toBe(0);
      expect(item.ts).toBeGreaterThan(launchMs);
      if (index > 0) {
        const days = (item.ts - instalments[index - 1]!.ts) / 86_400_000;
        expect(days).toBeGreaterThanOrEqual(28);
        expect(days).toBeLessThanOrEqual(31);
      }
    }
  });
});
