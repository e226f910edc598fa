// The analyzer page against the scripted back end: a run started and followed through a scripted sequence of
// "analyzer" events to its place in the run list, its pattern table, its moves and one move's detail with the
// charts, the CSV download, and a stored run of hostile data (markup in every text, ten thousand moves, prices
// that are not numbers). Each state leaves a screenshot under test-results/e2e.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { defaultState, newTab, remoteStateKey } from "../../src/shell/ui_state";
import { hostileRun, sampleRun } from "../../src/tools/analyzer_fixture.testing";
import { analyzerCommands, type AnalyzerScript } from "./analyzer_backend";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";

let browser: Browser;
let backend: FakeBackend;
let page: Page;
let script: AnalyzerScript;
const pageErrors: string[] = [];
const now = Date.now();
// every wait is bounded, generously for a loaded machine
const soon = { timeout: 45_000, interval: 100 };

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  script = { runs: new Map([["m1", sampleRun("m1", now - 3_600_000)]]), status: null, nextRun: "m2", busy: false };
  backend = await FakeBackend.start(distDir, analyzerCommands(script));
  const doc = defaultState();
  const analyzer = { ...newTab(), id: "tab-analyzer", kind: "analyzer", name: "Analyzer" };
  doc.tabs.push(analyzer);
  doc.active = analyzer.id;
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
  pageErrors.length = 0;
  page = await browser.newPage({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(backend.link());
  await page.locator(".az-page").waitFor();
});
afterEach(async () => {
  await page?.close();
  await backend.close();
  expect(pageErrors).toEqual([]);
});

// a role lookup would walk every one of ten thousand buttons; a chip is found by its class and text
const chip = (text: string) => page.locator("button.chip", { hasText: text });
const progressText = () => page.locator(".az-progress-text").textContent();
const status = (extra: Record<string, unknown>) => ({
  run_id: "m2", state: "running", phase: "scan", done: 0, total: 0, current: "", moves_found: 0, waiting: false, error: null, ...extra,
});

describe("analyzer page", () => {
  it("starts a run, follows its events and opens the finished run, its moves and a move's detail", async () => {
    await expect.poll(() => page.locator(".az-patterns tbody tr").count(), soon).toBe(3);
    await page.getByRole("button", { name: "3 days" }).click();
    await expect.poll(() => page.locator(".az-old-note").count(), soon).toBe(1);
    await page.getByRole("button", { name: "Analyze moves" }).click();
    await expect.poll(progressText, soon).toBe("Looking for moves · 0/… · 0 moves found");
    const start = backend.callsOf("analyzer_start")[0].args.params as Record<string, unknown>;
    expect(start).toMatchObject({ days: 3, min_pct: 5, max_minutes: 15, footprint: true, baseline: true, min_volume: 0, trade_budget: 3000 });
    expect(start.sig_cfg).toMatchObject({ imb_ratio: 3, stack_min: 3 });

    backend.emit("analyzer", status({ done: 40, total: 212, current: "SOLUSDT", moves_found: 1, waiting: true }));
    await expect.poll(progressText, soon).toBe("Looking for moves · 40/212 · SOLUSDT · 1 move found · waiting for the Binance rate limit");
    backend.emit("analyzer", status({ phase: "moves", done: 1, total: 2, current: "SOLUSDT", moves_found: 2 }));
    await expect.poll(progressText, soon).toBe("Collecting data around each move · 1/2 · SOLUSDT · 2 moves found");
    expect(await page.locator(".az-fill").evaluate((el) => (el as HTMLElement).style.width)).toBe("50%");
    await expect.poll(() => page.getByRole("button", { name: "Cancel" }).count(), soon).toBe(1);
    await snapshot(page, "analyzer-progress");

    script.runs.set("m2", sampleRun("m2", now));
    backend.emit("analyzer", status({ state: "done", phase: "done", done: 2, total: 2, moves_found: 2 }));
    backend.emit("analyzer", status({ state: "done", phase: "done", done: 2, total: 2, moves_found: 2 }));
    await expect.poll(() => page.locator(".az-runs").inputValue(), soon).toBe("m2");
    await expect.poll(() => backend.callsOf("analyzer_run").map((call) => call.args.id), soon).toEqual(["m1", "m2"]);
    expect(await page.locator(".az-progress").isHidden()).toBe(true);
    expect(await page.locator(".az-runs option").count()).toBe(2);
    expect(backend.callsOf("analyzer_runs")).toHaveLength(2);
    await snapshot(page, "analyzer-patterns");

    await page.getByRole("button", { name: "Moves (2)" }).click();
    await expect.poll(() => page.locator(".az-move").first().locator(".az-badge").allTextContents(), soon).toEqual(["FP 2", "CVD div", "onchain 1", "unlock", "OI +3.4%"]);
    await snapshot(page, "analyzer-moves");
    await page.locator(".az-move").first().click();
    const detail = page.locator(".az-detail");
    await detail.waitFor();
    const charts = await detail.locator("svg.az-chart").evaluateAll((svgs) =>
      svgs.map((svg) => {
        const box = svg.getBoundingClientRect();
        const shade = svg.querySelector(".az-shade");
        return { viewBox: svg.getAttribute("viewBox"), height: box.height, wide: box.width > 600, shade: Number(shade?.getAttribute("width")) >= 2 };
      }),
    );
    expect(charts).toEqual([
      { viewBox: "0 0 800 170", height: 170, wide: true, shade: true },
      { viewBox: "0 0 800 170", height: 170, wide: true, shade: true },
    ]);
    expect(await detail.locator(".az-market tr.az-in-move").count()).toBe(2);
    expect(await detail.locator(".az-strip .az-sig").allTextContents()).toEqual(["A", "E"]);
    await snapshot(page, "analyzer-detail");
    await detail.locator(".az-market").scrollIntoViewIfNeeded();
    await snapshot(page, "analyzer-detail-tables");
    await detail.locator(".oc-card").scrollIntoViewIfNeeded();
    await snapshot(page, "analyzer-detail-onchain");

    await page.getByRole("button", { name: "← All moves" }).click();
    const download = page.waitForEvent("download");
    await page.getByRole("button", { name: "Export CSV" }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe("kestrune-moves-m2.csv");
    const chunks: Buffer[] = [];
    for await (const chunk of (await file.createReadStream())!) chunks.push(chunk as Buffer);
    expect(Buffer.concat(chunks).toString().split("\n")[0]).toBe("symbol,start,pct");
  });

  it("shows a stored run of hostile data as text, stays answering while ten thousand moves are drawn, and never throws", async () => {
    script.runs.set("h1", hostileRun("h1", now));
    await page.reload();
    await page.locator(".az-runs").waitFor();
    await expect.poll(() => page.locator(".az-runs option").count(), soon).toBe(2);
    await page.locator(".az-runs").selectOption("h1");
    await expect.poll(() => page.locator(".az-patterns tbody td").first().textContent(), soon).toBe("<b onmouseover=alert(1)>bold</b>");
    await page.getByRole("button", { name: "Moves (10000)" }).click();
    await chip("Biggest").click();
    await expect.poll(() => page.locator(".az-move").count(), soon).toBe(10_000);
    expect(await page.locator(".az-page img, .az-page script").count()).toBe(0);
    expect(await page.title()).not.toBe("pwned");
    await snapshot(page, "analyzer-hostile-moves");
    await chip("Newest").click();
    await page.locator(".az-move").first().click();
    const detail = page.locator(".az-detail");
    await detail.waitFor();
    expect(await detail.locator(".az-line").first().textContent()).toContain("<img src=x");
    expect(await detail.innerHTML()).not.toMatch(/NaN|Infinity/);
    expect(await page.locator(".az-page img, .az-page script").count()).toBe(0);
    await snapshot(page, "analyzer-hostile-detail");
  });
});
