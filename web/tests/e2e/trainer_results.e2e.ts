// How a replay ends, against the scripted trainer: a trade that closes on a step opens its result box with no
// question asked, a failed finish lets the trader step on, the statistics view forgets its filters between
// openings, and a settings save without recorder information leaves the recorder alone. Each state leaves a
// screenshot under test-results/e2e.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, snapshot } from "./browser";
import type { FakeBackend, CommandBody } from "./fake_backend";
import { openTrainerPage, ScriptedTrainer, startBtcSession } from "./trainer_backend";

let browser: Browser;
let backend: FakeBackend;
let trainer: ScriptedTrainer;
let page: Page;
const pageErrors: string[] = [];
const soon = { timeout: 45_000, interval: 100 };

// What the ending commands answer; a text in `fail` makes the next call of that command fail with it.
interface Endings {
  fail: Map<string, string>;
  recorder: unknown;
}
let endings: Endings;

const closedTrade = (trade: Record<string, unknown>) => ({
  ...trade, status: "closed", close_reason: "take profit", avg_entry: 100, pos_notional: 0, realized_r: 1.4, r_usd: 100,
  tps: [{ price: 103, hit: true }],
  fills: [
    { kind: "entry1", time: trainer.cursor - 3600, price: 100, notional: 2000, pnl: 0 },
    { kind: "tp1", time: trainer.cursor, price: 103, notional: 2060, pnl: 140 },
  ],
  log: [{ time: trainer.cursor - 3600, text: "Entry 1 filled" }, { time: trainer.cursor, text: "TP1 hit" }],
});

const statsReply = {
  stats: {
    count: 2, win_rate: 0.5, avg_win_r: 1.4, avg_loss_r: -1, expectancy_r: 0.2, total_r: 0.4, avg_decision_bars: 3,
    hist: Array.from({ length: 16 }, (_, i) => ({ lo: -3 + i / 2, hi: -2.5 + i / 2, count: i === 4 || i === 8 ? 1 : 0 })), equity: [1.4, 0.4],
    tp1: { planned: 2, hit: 1, rate: 0.5 }, tp2: { planned: 0, hit: 0, rate: null }, tp3: { planned: 0, hit: 0, rate: null },
    entry2: { planned: 0, fill_rate: null, exp_filled: null, exp_not_filled: null, exp_actual: null, exp_without: null }, sl: { stopped: 1, then_tp1: 0, rate: 0 },
  },
  no_trade: { count: 0, missed: 0, missed_rate: null, avg_best_r: null },
  groups: [{ key: "long", count: 2, win_rate: 0.5, expectancy_r: 0.2, total_r: 0.4 }],
  options: { modes: ["majors"], sides: ["long"], tfs: ["1h"], tags: ["breakout", "range"] },
};

function endingCommands(): Record<string, CommandBody> {
  const failing = (cmd: string, body: CommandBody): CommandBody => (args, fake) => {
    const text = endings.fail.get(cmd);
    if (text !== undefined) {
      endings.fail.delete(cmd);
      throw new Error(text);
    }
    return body(args, fake);
  };
  return {
    bt_finish_trade: failing("bt_finish_trade", () => {
      trainer.trade = closedTrade(trainer.trade ?? {});
      return {
        trade: trainer.trade,
        analysis: {
          net_r: 1.4, net_pnl: 140, pct_account: 1.4, gross_pnl: 141.5, fees: 1.3, funding: -0.2, entry1_filled: true, entry2_filled: false,
          mfe_r: 1.6, mae_r: 0.3, tp_reach: [{ index: 1, price: 103, hit_in_trade: true, reached_after_ms: null }], sl_reached_after_ms: null,
        },
        decision_bars: 0, symbol: "BTCUSDT", plan_cursor_label: "2026-03-05 05:00 UTC", closed_label: null,
      };
    }),
    bt_get_reveal_chart: ({ tf, barsBack, barsAfter }) => ({ bars: trainer.bars(String(tf), Number(barsBack) + Number(barsAfter)) }),
    bt_get_stats: () => statsReply,
    bt_recorder_get: failing("bt_recorder_get", () => endings.recorder),
    bt_recorder_set: ({ cfg }) => ({ cfg, status: { running: false, owner: null, last_cycle: null, last_error: null }, stats: { snapshots: 0, coins: 0, first_ts: null, last_ts: null } }),
    bt_pack_status: () => ({
      progress: { running: false, majors: { downloaded: 0, target: 0 }, shitcoins: { downloaded: 0, target: 0 }, failures: 0, last_error: null },
      majors: { total: 0, unused: 0 }, shitcoins: { total: 0, unused: 0 }, offline: false, db_bytes: 1_000_000,
    }),
    bt_set_majors_override: () => null,
  };
}

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

async function openPage(recorderFails = false): Promise<void> {
  trainer = new ScriptedTrainer();
  endings = { fail: new Map(), recorder: { cfg: { enabled: false, interval_min: 5, min_volume: 5e6, max_coins: 150, concurrency: 8, retention_days: 90 }, status: { running: false, owner: null, last_cycle: null, last_error: null }, stats: { snapshots: 0, coins: 0, first_ts: null, last_ts: null } } };
  const commands = endingCommands();
  // the recorder's read at start fails, and so does every later one
  if (recorderFails) commands.bt_recorder_get = () => { throw new Error("recorder store is locked"); };
  ({ backend, page } = await openTrainerPage(browser, { ...trainer.commands(), ...commands }, pageErrors));
}

beforeEach(async () => {
  await openPage();
});
afterEach(async () => {
  await page?.close();
  await backend.close();
  expect(pageErrors).toEqual([]);
});

const key = (name: string) => page.locator(`[data-key=${name}]`);
const text = (name: string) => key(name).textContent();
const lineOf = (label: string) => page.locator("[data-key=resultBox] .bt-line", { has: page.locator("span.dim", { hasText: label }) }).locator("span").nth(1);


// A market plan at the defaults, placed and filled by the ticket's one-minute step.
async function placeTrade(): Promise<void> {
  await key("newPlanBtn").click();
  await key("placeBtn").click();
  await expect.poll(() => key("tradeBox").isVisible(), soon).toBe(true);
  await expect.poll(() => backend.callsOf("bt_step").length, soon).toBe(1);
}

describe("trainer endings", () => {
  it("opens the result box without a question when a step closes the trade", async () => {
    await startBtcSession(page);
    await placeTrade();
    trainer.trade = closedTrade(trainer.trade!);
    await key("step1").click();
    await expect.poll(() => key("resultBox").isVisible(), soon).toBe(true);
    expect(await page.locator(".modal").count()).toBe(0);
    await expect.poll(() => lineOf("Net P&L").textContent(), soon).toBe("+$140.00 (+1.40% of account)");
    expect(await page.locator("[data-key=resultBox] .bt-big-value").textContent()).toBe("+1.40R");
    expect(await lineOf("Entry 1 / Entry 2 filled").textContent()).toBe("yes / n/a");
    const fills = await page.locator("[data-key=resultBox] table").last().locator("tr").evaluateAll((rows) => rows.map((row) => [...row.children].map((cell) => cell.textContent)));
    // the entry's P&L of 0 leaves its R cell empty
    expect(fills).toEqual([["entry1", "100.0000", "$2000", ""], ["tp1", "103.0000", "$2060", "+1.40R"]]);
    expect(backend.callsOf("bt_cancel_load").length).toBeGreaterThan(0);
    const reveal = backend.callsOf("bt_get_reveal_chart").at(-1)!.args;
    expect([reveal.tf, reveal.barsAfter, Number(reveal.barsBack) >= 500]).toEqual(["1h", 120, true]);
    expect(await key("step1").isDisabled()).toBe(true);
    await snapshot(page, "trainer-result-on-step");
  });

  it("lets the trader step on after a failed finish", async () => {
    await startBtcSession(page);
    await placeTrade();
    endings.fail.set("bt_finish_trade", "database is locked");
    await key("finishBtn").click();
    await page.locator(".modal", { hasText: "Finish now?" }).getByRole("button", { name: "Finish" }).click();
    await expect.poll(() => text("notice"), soon).toBe("database is locked");
    await expect.poll(() => key("step1").isEnabled(), soon).toBe(true);
    expect(await key("tradeBox").isVisible()).toBe(true);
    await snapshot(page, "trainer-failed-finish");
    await key("finishBtn").click();
    await page.locator(".modal", { hasText: "Finish now?" }).getByRole("button", { name: "Finish" }).click();
    await expect.poll(() => key("resultBox").isVisible(), soon).toBe(true);
  });

  it("shows every session again when the statistics view is reopened after filtering by a tag", async () => {
    await key("statsBtn").click();
    await expect.poll(() => key("statsView").isVisible(), soon).toBe(true);
    await expect.poll(() => page.locator("[data-key=statsView] .bt-tile").first().textContent(), soon).toBe("Trades2");
    await key("fTag").selectOption("breakout");
    await expect.poll(() => backend.callsOf("bt_get_stats").at(-1)!.args.tag, soon).toBe("breakout");
    await page.locator("[data-key=statsView] svg rect[data-tip]").nth(8).hover();
    await expect.poll(() => text("tip"), soon).toBe("+1.0R to +1.5R: 1 trade");
    await snapshot(page, "trainer-stats-filtered");
    await key("statsClose").click();
    await key("statsBtn").click();
    await expect.poll(() => backend.callsOf("bt_get_stats").length, soon).toBe(3);
    expect(backend.callsOf("bt_get_stats").at(-1)!.args).toMatchObject({ mode: null, side: null, tf: null, tag: null, groupBy: "side" });
    const shown = await page.locator("[data-key=statsView] .bt-stats-head select").evaluateAll((lists) => lists.slice(0, 4).map((list) => (list as HTMLSelectElement).selectedOptions[0].textContent));
    expect(shown).toEqual(["All modes", "All sides", "All timeframes", "All tags"]);
  });
});

describe("trainer settings", () => {
  it("leaves the recorder untouched when its information could not be read", async () => {
    await page.close();
    await backend.close();
    await openPage(true);
    await key("settingsBtn").click();
    const dialog = page.locator(".modal", { hasText: "Simulation" });
    await dialog.waitFor();
    expect(await dialog.locator(".bt-rec-status").textContent()).toBe("–");
    await snapshot(page, "trainer-settings-dialog");
    await dialog.locator("[data-key=setRisk]").fill("0");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => dialog.count(), soon).toBe(0);
    expect(trainer.settings.get("sim_cfg")).toMatchObject({ risk_pct: 0.01, account: 10000 });
    expect(backend.callsOf("bt_recorder_set")).toHaveLength(0);
  });
});
