// How a replay ends on the trainer page, against the real program and the fakes' trainer market (one minute path
// anchored at D0, two UTC days ago), through the page itself: the simulator's worked long closes on a step and
// opens its result box over the revealed future, a pass scores both basic trades, the statistics and both
// exports, the settings and the recorder line, a case pack downloaded and played offline, and the data panel of
// a Binance small cap and of a Bitunix-only one. Each state leaves a screenshot under test-results/e2e.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { linesOffPane } from "./trainer_chart";

const real = useRealPage("trainer_results", { trades: 20, intervalMs: 50, trainer: true }, [], { downloads: true });
const page = () => real.page;
const hourMs = 3_600_000;
// Downloads and the reveal's future come from the fakes through the program's limiter: long, but bounded.
const slow = { timeout: 100_000, interval: 250 };

let day0 = 0;
const at = (hours: number) => day0 + hours * hourMs;
// the start box's form, UTC
const startField = (ms: number) => new Date(ms).toISOString().slice(0, 16);

const key = (name: string) => page().locator(`#toolpage [data-key=${name}]`);
const text = (name: string) => key(name).textContent();
const resultLine = (label: string) =>
  key("resultBox").locator(".bt-line", { has: page().locator("span.dim", { hasText: new RegExp(`^${label.replace(/[()/&]/g, "\\$&")}$`) }) }).locator("span").nth(1).textContent();
const rowsOf = (selector: string) =>
  page().locator(selector).locator("tr").evaluateAll((rows) => rows.map((row) => [...row.children].map((cell) => cell.textContent ?? "")));
const chartLevels = () =>
  page().evaluate(() => (window as unknown as { __btChart: { levels: Array<{ title: string; price: number; dashed: boolean }> } }).__btChart.levels.map((l) => [l.title, l.price, l.dashed]));

async function openTrainer(): Promise<void> {
  day0 = (await real.fakes!.trainer()).day0_ms;
  // a short reveal horizon keeps the future's download small
  await value(page(), "bt_set_setting", { key: "horizon_days", value: 1 });
  await value(page(), "bt_set_setting", { key: "history_bars", value: 50 });
  await page().locator("#tabbar .tab-add").click();
  await page().locator(".home-card", { hasText: "Backtest" }).click();
  await expect.poll(() => key("coin").locator("option").count(), soon).toBeGreaterThan(0);
}

async function startAt(symbol: string, ms: number): Promise<void> {
  await key("coinManual").fill(symbol);
  await key("start").fill(startField(ms));
  await key("startBtn").click();
  await expect.poll(() => text("cursorLabel"), slow).toBe(`${new Date(ms).toISOString().slice(0, 16).replace("T", " ")} UTC`);
  await expect.poll(() => key("step1").isEnabled(), soon).toBe(true);
}

async function stepN(n: number): Promise<void> {
  await key("stepN").fill(String(n));
  await key("stepNBtn").click();
}

describe("the trainer's endings on the real program", () => {
  it("finishes the worked long on a step into its result box, and Random again opens a new session", async () => {
    await openTrainer();
    await startAt("BTCUSDT", at(5));
    await stepN(2);
    await expect.poll(() => text("cursorLabel"), slow).toMatch(/ 07:00 UTC$/);
    // the simulator's worked long: a limit at 100, stop 95, half out at 110 with the stop to breakeven, half at 120
    await key("newPlanBtn").click();
    await key("e1type").selectOption("limit");
    await key("e1price").fill("100");
    await key("sl").fill("95");
    await key("tp1").fill("110");
    await key("tp2").fill("120");
    await key("tp1pct").fill("50");
    await key("tp2pct").fill("50");
    await key("be").check();
    await key("placeBtn").click();
    await expect.poll(() => key("tradeBox").isVisible(), soon).toBe(true);
    // each fill pauses the replay; the step that closes the trade turns stepping off while the future loads
    for (let step = 0; step < 8 && (await key("stepNBtn").isEnabled()); ++step) {
      const before = await text("cursorLabel");
      await stepN(3);
      await expect.poll(async () => (await text("cursorLabel")) !== before || (await key("stepNBtn").isDisabled()), slow).toBe(true);
    }
    await expect.poll(() => key("resultBox").locator(".bt-big-value").textContent(), slow).toBe("+0.98R");
    // a trade closed on a step asks nothing
    expect(await page().locator(".modal").count()).toBe(0);
    expect({
      net: await resultLine("Net P&L"), gross: await resultLine("Gross"), fees: await resultLine("Fees"), funding: await resultLine("Funding"),
      exit: await resultLine("Exit"), filled: await resultLine("Entry 1 / Entry 2 filled"), mfe: await resultLine("MFE / MAE"),
      bars: await resultLine("Bars stepped before planning"),
    }).toEqual({
      net: "+$98.38 (+0.98% of account)", gross: "$99.80", fees: "-$1.22", funding: "-$0.20", exit: "stop loss", filled: "yes / n/a",
      mfe: "2.10R / 0.10R", bars: "2",
    });
    const [targets, fills] = [await rowsOf("#toolpage [data-key=resultBox] table >> nth=0"), await rowsOf("#toolpage [data-key=resultBox] table >> nth=1")];
    expect(targets.map((row) => [row[0], row[2]])).toEqual([["TP1", "hit in trade"], ["TP2", "never reached"]]);
    // the breakeven exit loses its exit's slippage: a few cents, shown as it is
    expect(fills.map((row) => [row[0], row[2], row[3]])).toEqual([["entry1", "$2000", ""], ["tp1", "$1100", "+1.00R"], ["breakeven", "$1000", "-0.00R"]]);
    await expect.poll(chartLevels, slow).toEqual(expect.arrayContaining([["SL", 95, false], ["TP1 ✓", 110, false]]));
    // the scale spans the plan's levels as well as the bars
    await expect.poll(() => linesOffPane(page()), soon).toEqual([]);
    await snapshot(page(), "trainer-real-result");

    // "Random again" opens a new session on a coin and time of the back end's choosing
    const before = await text("cursorLabel");
    await key("againBtn").click();
    // a start that failed says why in the notice line
    await expect.poll(async () => (await key("idleBox").isVisible()) || Boolean(await text("notice")), slow).toBe(true);
    expect(await text("notice")).toBe("");
    expect(await text("cursorLabel")).not.toBe(before);
    expect(real.pageErrors).toEqual([]);
  });

  it("passes at 04:00 and shows the trade and the pass in the statistics and both exports", async () => {
    await startAt("BTCUSDT", at(3));
    await key("step1").click();
    await expect.poll(() => text("cursorLabel"), slow).toMatch(/ 04:00 UTC$/);
    await key("noTradeBtn").click();
    await page().locator(".modal", { hasText: "Pass on this setup?" }).getByRole("button", { name: "Pass" }).click();
    await expect.poll(() => key("resultBox").locator(".bt-big-value").textContent(), slow).toBe("Good pass");
    expect(await rowsOf("#toolpage [data-key=resultBox] table")).toEqual([
      ["", "Result", "Exit", "Took"], ["Long", "-1.16R", "stop loss", "3.0h"], ["Short", "-1.15R", "stop loss", "4.5h"],
    ]);
    const levels = await chartLevels();
    expect(levels[0]).toEqual(["DECISION PRICE", 101, false]);
    expect(levels.slice(1).map(([title, , dashed]) => [title, dashed])).toEqual([["LONG SL", true], ["LONG TP", true], ["SHORT SL", true], ["SHORT TP", true]]);
    await snapshot(page(), "trainer-real-pass");

    await key("statsBtn").click();
    await expect.poll(() => key("statsView").locator(".bt-tile").count(), soon).toBe(7);
    const tiles = await key("statsView").locator(".bt-tile").evaluateAll((all) => Object.fromEntries(all.map((tile) => [tile.children[0].textContent, tile.children[1].textContent])));
    expect(tiles).toMatchObject({ Trades: "1", "Win rate": "100%", Expectancy: "+0.98R", Total: "+1.0R", "Avg decision time": "2.0 bars" });
    expect((await rowsOf("#toolpage [data-key=statsView] table >> nth=0")).slice(1, 3)).toEqual([["TP1", "1", "1", "100%"], ["TP2", "1", "0", "0%"]]);
    const passes = key("statsView").locator(".bt-box", { hasText: "No-trade decisions" });
    expect(await passes.locator(".bt-line span:last-child").allTextContents()).toEqual(["1", "0 (0%)", "-1.15R"]);
    await snapshot(page(), "trainer-real-stats");

    await key("reviewBtn").click();
    await expect.poll(() => text("notice"), soon).toMatch(/^Review exported/);
    const reviewPaths = (await text("notice"))!.split("\n").slice(1);
    expect(reviewPaths.map((path) => path.startsWith(real.downloads!))).toEqual([true, true]);
    const markdown = readFileSync(reviewPaths.find((path) => path.endsWith(".md"))!, "utf8");
    expect(markdown).toContain("- 1 trades (1 majors, 0 shitcoins), 1 passes (No trade)");
    expect(markdown).toContain("- Win rate 100%, average +0.98R, total +0.98R, expectancy +0.98R per trade.");
    expect(await key("statsView").isHidden()).toBe(true);
    await key("statsBtn").click();
    await expect.poll(() => key("statsView").isVisible(), soon).toBe(true);
    await key("exportBtn").click();
    await expect.poll(() => text("notice"), soon).toMatch(/^Exported:/);
    const csvPaths = (await text("notice"))!.split("\n").slice(1);
    expect(csvPaths.map((path) => path.startsWith(join(real.downloads!, "")) && path.endsWith(".csv"))).toEqual([true, true]);
    expect(real.pageErrors).toEqual([]);
  });

  it("saves the settings where the back end reads them and says what the recorder holds", async () => {
    await key("settingsBtn").click();
    const dialog = page().locator(".modal", { hasText: "Simulation" });
    await expect.poll(() => dialog.locator(".bt-rec-status").textContent(), soon).toBe("Recorder not running. Stored: 0 snapshots, 0 coins, – to –");
    await dialog.locator("[data-key=setTaker]").fill("0.05");
    await dialog.locator("[data-key=setHorizon]").fill("75");
    await dialog.locator("[data-key=setPause]").uncheck();
    await snapshot(page(), "trainer-real-settings");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => dialog.count(), soon).toBe(0);
    expect(await value(page(), "bt_get_setting", { key: "sim_cfg" })).toMatchObject({ taker_fee: 0.0005, maker_fee: 0.0002, account: 10000, sl_first: true });
    expect(await value(page(), "bt_get_setting", { key: "horizon_days" })).toBe(60);
    expect(await value(page(), "bt_get_setting", { key: "pause_on_event" })).toBe(false);
    await value(page(), "bt_set_setting", { key: "horizon_days", value: 1 });
  });

  it("downloads a pack of one case each and plays one offline", async () => {
    await key("packBtn").click();
    const dialog = page().locator(".modal", { hasText: "Case pack" });
    await dialog.locator("[data-key=packMajors]").fill("1");
    await dialog.locator("[data-key=packShit]").fill("1");
    await dialog.locator("[data-key=packStart]").click();
    await expect.poll(() => dialog.locator(".bt-pack-bar span").allTextContents(), slow).toEqual(["Majors: 1/1", "Shitcoins: 1/1"]);
    await expect.poll(() => dialog.locator(".bt-pack-status").textContent(), slow).toMatch(/^In the pack: 1 majors \(1 unused\), 1 shitcoins \(1 unused\)\. Database: \d+ MB\.$/);
    await snapshot(page(), "trainer-real-pack");
    await dialog.locator("[data-key=offlineChk]").check();
    await expect.poll(() => key("offPill").isVisible(), soon).toBe(true);
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await key("fromPack").check();
    const asked = async () => Object.values((await real.fakes!.trainer()).requests).reduce((sum, n) => sum + n, 0);
    const quiet = await asked();
    await key("randomBtn").click();
    await expect.poll(() => key("idleBox").isVisible(), slow).toBe(true);
    await expect.poll(() => text("packLeft"), soon).toBe("(0 left)");
    expect(await asked()).toBe(quiet);
    await key("fromPack").uncheck();
    await value(page(), "bt_set_offline", { on: false });
  });

  it("draws a Binance small cap's data panel with its mini charts, and explains a Bitunix-only coin", async () => {
    await value(page(), "bt_set_setting", { key: "show_mini_charts", value: true });
    await page().reload();
    await expect.poll(() => key("coin").locator("option").count(), slow).toBeGreaterThan(0);
    await key("modeTabs").getByRole("button", { name: "Shitcoins" }).click();
    await startAt("GLIMUSDT", at(5));
    await expect.poll(() => key("panel").locator(".bt-card").count(), slow).toBe(1);
    const panel = key("panel");
    const pill = await panel.locator(".bt-score").textContent();
    expect(pill).toMatch(/^Stress score (\d+\/100 · .+|: partial \d+\/\d+)$/);
    if (pill!.includes("partial")) expect(await panel.locator(".bt-scorebox summary").textContent()).toMatch(/^Only \d+ of \d+ components are available/);
    const tags = await panel.locator(".bt-rows .bt-q").evaluateAll((all) => all.map((tag) => tag.getAttribute("title") ?? ""));
    expect(tags.length).toBeGreaterThan(0);
    expect(tags.every((title) => /^(exact|derived|approx|missing): .+/.test(title))).toBe(true);
    await expect.poll(() => key("minis").locator("svg").count(), slow).toBe(2);
    const funding = key("minis").locator("svg").first();
    if (await funding.locator("[data-tip]").count()) {
      await funding.locator("[data-tip]").first().hover();
      await expect.poll(() => text("tip"), soon).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d: -?\d+\.\d{4}%$/);
    }
    await key("minis").locator("svg").nth(1).locator("[data-tip]").last().hover();
    await expect.poll(() => text("tip"), soon).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d: \$\d+\.\d+[MB]$/);
    await snapshot(page(), "trainer-real-panel");

    await startAt("MOSSUSDT", at(9));
    await expect.poll(() => panel.textContent(), slow).toMatch(/^Listed on Bitunix only: /);
    expect(await key("minis").locator("svg").count()).toBe(0);
    expect(real.pageErrors).toEqual([]);
  });
});
