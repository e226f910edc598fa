// A scripted replay trainer for the browser tests: sessions on a gentle walk of bars around 100, a cursor
// that steps by the timeframe, a trade record the test shapes, and calls the test can hold or make fail, so
// that the page's states between a call and its answer can be seen.
import type { Browser, Page } from "playwright-core";
import { expect } from "vitest";
import { defaultState, newTab, remoteStateKey } from "../../src/shell/ui_state";
import { distDir } from "./browser";
import { FakeBackend, type CommandBody } from "./fake_backend";

const tfSeconds: Record<string, number> = { "1m": 60, "5m": 300, "15m": 900, "1h": 3600, "4h": 14_400, "1d": 86_400 };
// the sessions start here, an hour-aligned time
const baseS = Date.UTC(2026, 2, 5, 5, 0) / 1000;

const priceAt = (seconds: number) => 100 + Math.sin(seconds / 36_000) * 2 + Math.cos(seconds / 7_200) * 0.5;
const label = (seconds: number) => `${new Date(seconds * 1000).toISOString().slice(0, 16).replace("T", " ")} UTC`;

export class ScriptedTrainer {
  cursor = baseS;
  sessionId = 0;
  trade: Record<string, unknown> | null = null;
  // the trade record the next placement answers with, over the plan's own fields
  placeReply: Record<string, unknown> = {};
  private held = new Map<string, Promise<void>>();
  private failures = new Map<string, string>();
  settings = new Map<string, unknown>();

  // The next calls of `cmd` wait until the returned release is called.
  hold(cmd: string): () => void {
    let release: () => void = () => {};
    this.held.set(cmd, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.held.delete(cmd);
      release();
    };
  }

  // The next call of `cmd` fails with `text`.
  failNext(cmd: string, text: string): void {
    this.failures.set(cmd, text);
  }

  private async gate(cmd: string): Promise<void> {
    await this.held.get(cmd);
    const failure = this.failures.get(cmd);
    if (failure === undefined) return;
    this.failures.delete(cmd);
    throw new Error(failure);
  }

  bars(tf: string, count: number) {
    const step = tfSeconds[tf] ?? 3600;
    const last = Math.floor(this.cursor / step) * step - step;
    return Array.from({ length: count }, (_, index) => {
      const time = last - (count - 1 - index) * step;
      const open = priceAt(time);
      const close = priceAt(time + step);
      return { time, open, high: Math.max(open, close) + 0.2, low: Math.min(open, close) - 0.2, close, volume: 1000 + (index % 7) * 50 };
    });
  }

  private tradeRecord(plan: Record<string, unknown>): Record<string, unknown> {
    const entry1 = plan.entry1 as { price: number | null };
    return {
      status: "pending", side: plan.side, entry1: entry1.price, entry2: null, avg_entry: null, pos_notional: 0, sl: plan.sl, initial_sl: plan.sl,
      tps: (plan.tps as Array<{ price: number }>).map((tp) => ({ price: tp.price, hit: false })), realized_r: 0, unrealized_r: 0, fees: 0, funding: 0,
      queued_orders: 0, pending_entries: 1, fills: [], log: [{ time: this.cursor, text: "Plan placed" }], close_reason: "", r_usd: 100, ...this.placeReply,
    };
  }

  commands(): Record<string, CommandBody> {
    const start = async (cmd: string, blind: unknown) => {
      await this.gate(cmd);
      this.sessionId += 1;
      this.cursor = baseS;
      this.trade = null;
      return { id: this.sessionId, symbol: blind ? "" : "BTCUSDT", blind: blind === true, base_time_s: baseS, cursor_label: label(this.cursor) };
    };
    return {
      bt_get_majors: () => ({ majors: [{ symbol: "BTCUSDT", ticker: "BTC", name: "Bitcoin", onboard_ms: 1_567_000_000_000 }], note: "" }),
      bt_list_shitcoins: () => [],
      bt_get_setting: ({ key }) => this.settings.get(String(key)) ?? null,
      bt_set_setting: ({ key, value }) => void this.settings.set(String(key), value),
      bt_start_session: ({ blind }) => start("bt_start_session", blind),
      bt_start_random: ({ blind }) => start("bt_start_random", blind),
      bt_cancel_load: () => null,
      bt_get_chart: async ({ tf, bars }) => {
        await this.gate("bt_get_chart");
        return { bars: this.bars(String(tf), Number(bars)), cursor_time: this.cursor * 1000, cursor_label: label(this.cursor), exhausted: false };
      },
      bt_step: async ({ tf, n }) => {
        await this.gate("bt_step");
        this.cursor += (tfSeconds[String(tf)] ?? 3600) * Number(n);
        return { cursor_label: label(this.cursor), paused_on_event: false, trade: this.trade };
      },
      bt_place_plan: async ({ plan }) => {
        await this.gate("bt_place_plan");
        this.trade = this.tradeRecord(plan as Record<string, unknown>);
        return this.trade;
      },
      bt_trade_order: async () => {
        await this.gate("bt_trade_order");
        this.trade = { ...this.trade, queued_orders: 1 };
        return this.trade;
      },
    };
  }
}

// The built page on its Backtest tab against a fake back end answering `commands`, once the coin list is in;
// the page's errors go to `pageErrors`.
export async function openTrainerPage(
  browser: Browser, commands: Record<string, CommandBody>, pageErrors: string[],
): Promise<{ backend: FakeBackend; page: Page }> {
  const backend = await FakeBackend.start(distDir, commands);
  const doc = defaultState();
  const tab = { ...newTab(), id: "tab-bt", kind: "backtest", name: "Backtest" };
  doc.tabs.push(tab);
  doc.active = tab.id;
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
  pageErrors.length = 0;
  const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(backend.link());
  await page.locator("[data-key=coin] option").first().waitFor({ state: "attached" });
  return { backend, page };
}

// A manual BTCUSDT session from 2026-03-05 05:00, started and ready to step.
export async function startBtcSession(page: Page): Promise<void> {
  const key = (name: string) => page.locator(`[data-key=${name}]`);
  await key("coinManual").fill("BTCUSDT");
  await key("start").fill("2026-03-05T05:00");
  await key("startBtn").click();
  await expect.poll(() => key("step1").isEnabled(), { timeout: 45_000, interval: 100 }).toBe(true);
}
