// The footprint signals' full marker set against a scripted back end, which answers a list no live market
// makes on demand: every kind on both sides, a provisional one from the live poll, a strong one, a confirmed
// zone tested twice and a level that ended. A screenshot shows them all.
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { distDir, launchChromium, snapshot } from "./browser";
import { chartDocument, marketCommands, tallCandles, tfMs } from "./chart_fixture";
import type { Probe } from "./chart_probe";
import { FakeBackend } from "./fake_backend";
import { overlayTexts, recordOverlayTexts } from "./overlay_probe";

let browser: Browser;
let backend: FakeBackend;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await backend?.close();
});

const candles = tallCandles(60);
const at = (back: number) => candles[candles.length - 1 - back];

function signal(id: string, kind: string, side: "bull" | "bear", back: number, lo: number, hi: number, extra: Record<string, unknown> = {}) {
  return {
    id, kind, side, bar_t: at(back).t, price_lo: lo, price_hi: hi, is_level: ["stacked_imbalance", "absorption", "unfinished_auction", "naked_poc"].includes(kind),
    status: "active", tests: 0, end_t: null, strength: 70, vol: 12.5, provisional: false, confirmed: false, strong: false, ...extra,
  };
}

const history = [
  signal("s1", "stacked_imbalance", "bull", 30, at(30).l + 100, at(30).l + 250, { confirmed: true, tests: 2 }),
  signal("s2", "absorption", "bear", 24, at(24).h - 120, at(24).h - 40, { strong: true }),
  signal("s3", "unfinished_auction", "bear", 20, at(20).h, at(20).h),
  signal("s4", "naked_poc", "bull", 16, at(16).o, at(16).o + 10),
  signal("s5", "stacked_imbalance", "bear", 40, at(40).h - 200, at(40).h - 60, { end_t: at(34).t, status: "broken" }),
  signal("m1", "delta_divergence", "bear", 10, at(10).l, at(10).h),
  signal("m2", "exhaustion", "bear", 10, at(10).l, at(10).h, { strong: true }),
  signal("m3", "trapped_poc", "bear", 10, at(10).l, at(10).h),
  signal("m4", "exhaustion", "bull", 6, at(6).l, at(6).h),
  signal("m5", "absorption", "bull", 12, at(12).l + 20, at(12).l + 120),
  signal("weak", "delta_divergence", "bull", 8, at(8).l, at(8).h, { strength: 20 }),
];
const live = [signal("p1", "delta_divergence", "bull", 0, at(0).l, at(0).h, { provisional: true })];

it("draws every kind of signal, the provisional one from the live poll, and leaves out the weak one", async () => {
  backend = await FakeBackend.start(distDir, {
    ...marketCommands({ candles }),
    footprint_signals: ({ group }) => ({ signals: history, group: Number(group), warm_from: candles[0].t, notice: "" }),
    footprint_signals_live: ({ group }) => ({ live, closed_through: at(0).t, group: Number(group) }),
  });
  const doc = JSON.parse(chartDocument("candles"));
  doc.tabs[0].signals = true;
  // naked POCs are off by default
  doc.tabs[0].so = { sigNakedPoc: true };
  backend.kv.set("ui:state:remote", JSON.stringify(doc));
  const page = await browser.newPage({ viewport: { width: 1400, height: 800 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(recordOverlayTexts);
  await page.goto(backend.link());
  await page.waitForFunction(() => ((window as unknown as Probe).__chart?.candles.length ?? 0) > 0);
  await page.evaluate((bars) => (window as unknown as Probe).__chart.setRange({ from: bars - 50, to: bars + 2 }), candles.length);
  const state = () => page.evaluate(() => {
    const chart = (window as unknown as Probe).__chart;
    const signals = [...chart.built].find(([kind]: [{ name: string }]) => kind.name === "signals")?.[1];
    return { ids: signals.list().map((s: { id: string }) => s.id), legend: chart.legend.studyVals.get("signals") ?? "" };
  });
  await expect.poll(async () => (await state()).ids, { timeout: 10_000 })
    .toEqual([...history.filter((s) => s.id !== "weak").map((s) => s.id), "p1"]);
  // 1000-wide bars of 0.1 ticks: a median range of 10000 ticks over 25 is 400, the next 1-2-5 step is 500
  expect((await state()).legend).toBe("rows: 500 ticks");
  await expect.poll(() => overlayTexts(page), { timeout: 10_000 }).toEqual(expect.arrayContaining(
    ["STACK ×2", "ABS", "UA", "nPOC", "D", "E", "T"]));
  const texts = await overlayTexts(page);
  // the active zones repeat their label at the right edge; the ended one does not
  expect(texts.filter((text) => text === "STACK ×2")).toHaveLength(2);
  expect(texts.filter((text) => text === "STACK")).toHaveLength(1);
  expect(texts.filter((text) => text === "D")).toHaveLength(2);
  await snapshot(page, "signals-full-set");
  expect(errors).toEqual([]);
  expect(tfMs).toBe(300_000);
});
