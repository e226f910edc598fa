// @vitest-environment happy-dom
// The Overview page and its cards against a fake feed host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellHooks } from "../shell/hooks";
import { newTab } from "../shell/ui_state";
import { cardBench } from "./card_bench.testing";
import type { WidgetRecord } from "./catalogue";
import { openFullWidget, overviewPage } from "./overview_page";

const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const click = (el: Element | null | undefined) => (el as HTMLElement).click();
const button = (label: string, root: ParentNode = document) => [...root.querySelectorAll("button, .mitem")].find((el) => el.textContent === label) as HTMLElement;

const setup = (answers: Parameters<typeof cardBench>[0] = {}, isDesktop = false) =>
  cardBench({ feeds_history: () => [], feeds_flush: () => ({}), ...answers }, isDesktop);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(Date.UTC(2026, 11, 19, 12, 0));
  document.body.innerHTML = '<div id="modal-root"></div><div id="toast-root"></div>';
  document.body.className = "";
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("overview page", () => {
  it("gives a new tab the default cards, drops unknown types and resets to the defaults after asking", async () => {
    const { deps } = setup();
    const tab = newTab();
    const page = overviewPage(tab, deps);
    document.body.append(page.el);
    const defaults = ["Onchain alerts", "News", "Live feed", "Top gainers · 24h", "Top losers · 24h", "Funding extremes", "Token unlocks"];
    expect(texts(page.el, ".ovb-title")).toEqual(defaults);
    expect(deps.saveSoon).toHaveBeenCalled();
    expect(page.el.querySelector(".ovb-onchain .ow-empty")?.textContent).toMatch(/^Watching the chains/);

    const widgets = (tab.tool as { widgets: Record<string, WidgetRecord> }).widgets;
    widgets["w:odd"] = { type: "nonsense" };
    click(page.el.querySelector(".ovb-x"));
    expect(texts(page.el, ".ovb-title")).toEqual(defaults.slice(1));
    expect("w:odd" in widgets).toBe(false);

    click(button("Add card", page.el));
    expect(texts(document, ".mitem")).not.toContain("Past unlocks");
    click(button("Flush bounce"));
    expect(texts(page.el, ".ovb-title").at(-1)).toBe("Flush bounce");

    click(page.el.querySelector(".ovb-menu"));
    click(button("Reset to the default cards"));
    expect(document.querySelector(".modal")?.textContent).toContain("Remove every card on this Overview and put the default ones back?");
    click(button("Reset"));
    await settle();
    expect(texts(page.el, ".ovb-title")).toEqual(defaults);
    expect(Object.values(widgets).map((record) => record.type)).toEqual(["onchain", "news", "live", "gainers", "losers", "funding", "unlocks"]);
  });

  it("opens a card full screen from its head and bottom button, but not from its remove button or own head", () => {
    const { deps } = setup();
    const opened = vi.fn();
    shellHooks.openFullWidget = opened;
    const tab = { ...newTab(), tool: { widgets: { "w:a": { type: "gainers" } } } };
    const page = overviewPage(tab, deps);
    document.body.append(page.el);
    click(page.el.querySelector(".ovb-head"));
    click(page.el.querySelector(".ovb-more"));
    click(page.el.querySelector(".ovb-own .ow-gear"));
    expect(opened).toHaveBeenCalledTimes(2);
    expect(page.el.querySelector(".ovb-more")?.textContent).toBe("All gainers →");
    click(page.el.querySelector(".ovb-x"));
    expect(opened).toHaveBeenCalledTimes(2);
    expect(page.el.querySelector(".ow-empty")?.textContent).toBe("No cards. Add one with + Add card.");
  });
});

describe("full screen", () => {
  it("shows the full-screen tab of a card's type, else adds one holding a copy of the card", () => {
    const tabs = [{ ...newTab(), kind: "overview", tool: { widgets: { "w:1": { type: "news", srcs: "tg" } } } }];
    const seat = { tabs: () => tabs, select: vi.fn(), add: vi.fn() };
    const record = { type: "news", srcs: "bwe" };
    openFullWidget(record, seat);
    const [name, widgets] = seat.add.mock.calls[0] as [string, Record<string, WidgetRecord>];
    expect(name).toBe("News");
    expect(Object.keys(widgets)[0]).toMatch(/^w:w/);
    expect(Object.values(widgets)).toEqual([record]);
    expect(Object.values(widgets)[0]).not.toBe(record);
    tabs.push({ ...newTab(), kind: "overview", tool: { widgets: { "w:2": { type: "news", srcs: "all" } }, full: true } as never });
    openFullWidget(record, seat);
    expect(seat.select).toHaveBeenCalledWith(tabs[1]!.id);
    expect(seat.add).toHaveBeenCalledTimes(1);
  });

  it("docks the cards of a full-screen tab, and stacks them in frames on a phone", async () => {
    const { deps } = setup({ feeds_board: () => ({ ts: 1, connected: true, rows: [["AUSDT", 2, 1, 9e6, 0.0001, 5, 8, false]] }) });
    const tab = { ...newTab(), kind: "overview", tool: { widgets: { "w:g": { type: "gainers" }, "w:odd": { type: "nope" } }, full: true } };
    const page = overviewPage(tab, deps);
    document.body.append(page.el);
    page.onShow();
    await settle();
    expect(page.el.classList.contains("ov-page")).toBe(true);
    expect(Object.keys(tab.tool.widgets)).toEqual(["w:g"]);
    expect(page.el.querySelectorAll(".ov-dock .ow-row")).toHaveLength(1);
    expect(page.el.querySelectorAll(".ov-dock .tgroup")).toHaveLength(1);
    document.body.classList.add("mobile");
    await settle();
    expect((page.el.querySelector(".ov-dock") as HTMLElement).hidden).toBe(true);
    expect(texts(page.el, ".ov-stack .ovb-title")).toEqual(["Top gainers · 24h"]);
    expect(page.el.querySelectorAll(".ov-stack .ovb-card .ow-head")).toHaveLength(1);
    document.body.classList.remove("mobile");
    await settle();
    expect(page.el.querySelector(".ov-stack")?.children).toHaveLength(0);
    expect(page.el.querySelectorAll(".ov-dock .ow-row")).toHaveLength(1);
  });
});

describe("board cards", () => {
  it("leave out rows without a next funding time and read the rate per its interval", async () => {
    const { card, deps } = setup({
      feeds_board: () => ({ ts: 1, connected: true, rows: [["AUSDT", 2, 1, 9e6, 0.000125, 5, 8, false], ["BUSDT", 2, 1, 9e6, 0.05, 0, 8, false]] }),
    });
    const built = card({ type: "funding" });
    deps.stores.board().startPoll(() => true);
    await settle();
    expect(texts(built.el, ".ow-coin")).toEqual(["$A"]);
    expect(texts(built.el, ".ow-val")).toEqual(["+0.0125% /8h"]);
    expect(built.el.querySelector(".ow-live")?.textContent).toBe("live");
  });
});

describe("live feed card", () => {
  const event = (kind: string, ts: number) => ({ ts, symbol: "SOLUSDT", kind, window: "1m", value: 2.5, extra: 0, price: 100 });

  it("keeps its last chip on and shows a hidden kind's event once its kind is on", async () => {
    const { card, push, deps } = setup();
    const record: WidgetRecord = { type: "live" };
    const built = card(record);
    await settle();
    const chip = (label: string) => button(label, built.el);
    for (const label of ["Price", "Volume", "Funding", "OI"]) click(chip(label));
    click(chip("Long/short"));
    expect(record.kinds).toEqual(["ls"]);
    expect(chip("Long/short").classList.contains("on")).toBe(true);
    push("feed", { kind: "live", ev: { ...event("ls", 1), value: 1.2 } });
    const before = texts(built.el, ".ow-desc");
    push("feed", { kind: "live", ev: event("price", 2) });
    expect(texts(built.el, ".ow-desc")).toEqual(before);
    click(chip("Price"));
    expect(texts(built.el, ".ow-desc")).toEqual(["+2.50% in 1m", "long/short 1.20 · crowded long"]);
    expect(deps.saveSoon).toHaveBeenCalled();
  });

  it("shows the money thresholds in thousands and millions and sends them back multiplied", async () => {
    const rules = { price_1m_pct: 2, vol_min_usd: 300_000, min_vol24_usd: 2_000_000, sweep_top: 100, include_tradfi: false, cooldown_min: 5 };
    const { card, called } = setup({ feeds_rules_get: () => rules, feeds_rules_set: () => null });
    const built = card({ type: "live" });
    click(built.el.querySelector(".ow-gear"));
    await settle();
    const field = (label: string) =>
      [...document.querySelectorAll(".form-row")].find((row) => row.textContent === label)?.querySelector("input") as HTMLInputElement;
    expect(field("… and at least, $K in that minute").value).toBe("300");
    expect(field("Ignore coins under $M 24h volume").value).toBe("2");
    const sweep = field("OI and long/short: top N coins by volume");
    sweep.value = "40.6";
    sweep.dispatchEvent(new Event("change"));
    click(button("Save"));
    await settle();
    expect(called("feeds_rules_set")[0]?.args.rules).toEqual({ ...rules, sweep_top: 41 });
  });
});

describe("flush card", () => {
  const status = (extra: Record<string, unknown>) => ({
    market_pct: 1.2, threshold_pct: -3, coins: 200, ready: 10, total: 200, warming_up: false, connected: true, active: false,
    rule: { text: "the rule", stop_pct: 6, hold_min: 60 }, events: [], ...extra,
  });

  it.each([
    [{ market_pct: 1.2 }, "0.0%"],
    [{ market_pct: -1.5 }, "50.0%"],
    [{ market_pct: -3 }, "100.0%"],
    [{ market_pct: -4.5 }, "100.0%"],
    [{ market_pct: null }, "0.0%"],
  ])("fills the meter for %j to %s", async (extra, width) => {
    const { card } = setup({ feeds_flush: () => status(extra) });
    const built = card({ type: "flush" });
    await settle();
    expect((built.el.querySelector(".fl-fill") as HTMLElement).style.width).toBe(width);
  });

  it("shows an open signal's minutes without a board price, and closed on the first redraw after its exit", async () => {
    const now = Date.now();
    const signal = { type: "signal", id: "s1", ts: now, symbol: "XUSDT", trigger: "dump", move_pct: -8, window_min: 15, price: 2, stop: 1.88, exit_at: now + 90_000, rsi: 41.6 };
    const { card, deps } = setup({
      feeds_flush: () => status({ active: true, signals_now: 1, since: now, depth_pct: -3.4, events: [signal] }),
      feeds_board: () => ({ ts: 1, connected: true, rows: [] }),
    });
    const built = card({ type: "flush" });
    deps.stores.board().startPoll(() => true);
    await settle();
    const row = () => built.el.querySelector(".fl-sig") as HTMLElement;
    expect(row().classList.contains("open")).toBe(true);
    expect(row().querySelector("b")).toBeNull();
    expect(row().textContent).toContain("2m");
    expect(row().textContent).toContain("RSI 42");
    expect(built.el.querySelector(".fl-banner")?.textContent).toContain("· 1 signal. Plan: long, stop 6%, out after 60 min.");
    expect(built.el.querySelector(".ow-live")?.textContent).toBe("FLUSH ON");
    vi.setSystemTime(now + 91_000);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(row().classList.contains("open")).toBe(false);
    expect(row().textContent).toContain("closed");
  });

  it("counts signals in its notes and says warming up", async () => {
    const events = [{ type: "end", ts: 1, minutes: 40, depth_pct: -4, signals: 0 }, { type: "end", ts: 1, minutes: 40, depth_pct: -4, signals: 1 }];
    const { card } = setup({ feeds_flush: () => status({ warming_up: true, events }) });
    const built = card({ type: "flush" });
    await settle();
    expect(texts(built.el, ".fl-note span:last-child")).toEqual(["Flush ended after 40m · deepest -4.0% · 0 signals", "Flush ended after 40m · deepest -4.0% · 1 signal"]);
    expect(built.el.querySelector(".ow-live")?.textContent).toBe("warming up 10/200");
  });
});

describe("news card", () => {
  const item = { id: "n1", ts: Date.now(), src: "tg", src_name: "Watcher", title: '<img src=x onerror="alert(1)">', body: "", url: "javascript:alert(1)", coins: [], tag: "" };

  it.each([false, true])("shows markup as text and opens no script address (desktop %s)", async (isDesktop) => {
    const { card, called } = setup({ feeds_history: () => [item, { ...item, id: "n2", body: "more", title: "Plain" }] }, isDesktop);
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    const built = card({ type: "news" });
    await settle();
    const rows = built.el.querySelectorAll<HTMLElement>(".on-item");
    expect(rows[0]?.querySelector(".on-title")?.textContent).toBe(item.title);
    expect(built.el.querySelector("img")).toBeNull();
    expect(rows[0]?.title).toBe(item.title);
    expect(rows[1]?.title).toBe("Plain\n\nmore");
    click(rows[0]);
    await settle();
    expect(opened).not.toHaveBeenCalled();
    expect(called("open_url")).toEqual([]);
  });

  const settings = { telegram: [{ name: "WatcherGuru", role: "news" }], bwe: true, tree: false, tree_key: "****abcd", status: { "tg:WatcherGuru": { ok: true, note: "" } } };

  it("says loading only until every source ended a round, then names what failed", async () => {
    let status: Record<string, { ok: boolean; note: string }> = { "tg:WatcherGuru": { ok: false, note: "Could not resolve host: t.me" } };
    const { card } = setup({ feeds_news_get: () => ({ ...settings, tree: true, status }) });
    const built = card({ type: "news" });
    await settle();
    const empty = () => built.el.querySelector(".ow-empty")?.textContent;
    expect(empty()).toBe("Loading news… (sources: ⚙ → News sources)");
    status = { ...status, bwe: { ok: false, note: "resolve: Host not found" }, tree: { ok: false, note: "reconnecting" } };
    vi.advanceTimersByTime(5_000);
    await settle();
    expect(empty()).toBe("No news source reachable (3 of 3 failed: Could not resolve host: t.me)");
    status = { ...status, bwe: { ok: true, note: "" } };
    vi.advanceTimersByTime(5_000);
    await settle();
    expect(empty()).toBe("No news yet (sources: ⚙ → News sources)");
  });

  it("adds a channel from its page address by name alone, and takes a known name in other case as a new role", async () => {
    const { card, called } = setup({ feeds_news_get: () => settings, feeds_news_set: ({ cfg }) => ({ ...(cfg as object), status: {} }) });
    const built = card({ type: "news" });
    click(built.el.querySelector(".ow-btn"));
    await settle();
    const input = document.querySelector(".on-pop input") as HTMLInputElement;
    input.value = " https://t.me/s/new_channel/123?single ";
    click(button("+ Listings"));
    await settle();
    expect(called("feeds_news_set")[0]?.args.cfg).toEqual({ ...settings, status: undefined, telegram: [...settings.telegram, { name: "new_channel", role: "listings" }] });
    expect(document.querySelector(".on-msg")?.textContent).toBe("@new_channel added to listings. Its posts appear within about 20 seconds.");
    input.value = "@watcherguru";
    click(button("+ Listings"));
    await settle();
    expect((called("feeds_news_set")[1]?.args.cfg as typeof settings).telegram).toEqual([{ name: "WatcherGuru", role: "listings" }, { name: "new_channel", role: "listings" }]);
    input.value = "bad/name";
    click(button("+ News"));
    await settle();
    expect(document.querySelector(".on-msg")?.textContent).toBe("Type a public channel name, e.g. @WatcherGuru");
    expect(called("feeds_news_set")).toHaveLength(2);
  });

  it("refuses a bad channel name in the sources dialog before any command, and keeps the masked key", async () => {
    const { card, called } = setup({ feeds_news_get: () => settings, feeds_news_set: () => settings });
    const built = card({ type: "news" });
    click(built.el.querySelector(".ow-gear"));
    click(button("News sources…"));
    await settle();
    expect(document.querySelector(".modal")?.textContent).toContain("● connected");
    click(button("+ Add channel"));
    const names = document.querySelectorAll<HTMLInputElement>(".on-chan-row input");
    names[1]!.value = "bad/name";
    names[1]!.dispatchEvent(new Event("input"));
    click(button("Save"));
    await settle();
    expect(called("feeds_news_set")).toEqual([]);
    expect(document.querySelector(".modal .on-msg")?.textContent).toBe("Type a public channel name, e.g. @WatcherGuru");
    names[1]!.value = "https://t.me/Fresh_News";
    names[1]!.dispatchEvent(new Event("input"));
    click(button("Save"));
    await settle();
    expect(called("feeds_news_set")[0]?.args.cfg).toEqual({
      telegram: [{ name: "WatcherGuru", role: "news" }, { name: "Fresh_News", role: "news" }], bwe: true, tree: false, tree_key: "****abcd",
    });
  });
});
