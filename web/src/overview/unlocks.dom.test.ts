// @vitest-environment happy-dom
// The unlock calendar card, the "Your unlocks" dialog and the coin unlock card against a fake feed host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellHooks } from "../shell/hooks";
import { cardBench } from "./card_bench.testing";
import type { WidgetRecord } from "./catalogue";
import { deferred } from "./fake_host.testing";
import { marketChart, readMarket } from "./market_chart";
import { openUnlockHistory } from "./overview_page";

const now = Date.UTC(2026, 11, 19, 12, 0);
const hour = 3_600_000;
const day = 24 * hour;
const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const click = (el: Element | null | undefined) => (el as HTMLElement).click();
const button = (label: string, root: ParentNode = document) => [...root.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLElement;

const setup = cardBench;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(now);
  document.body.innerHTML = '<div id="modal-root"></div><div id="toast-root"></div>';
  for (const key of Object.keys(shellHooks)) delete shellHooks[key as keyof typeof shellHooks];
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const unlock = (extra: Record<string, unknown>) => ({
  ts: now + day, coin: "ARB", symbol: "ARBUSDT", name: "Arbitrum", slug: "arbitrum", usd: 5e6, tokens: 1e7, pct_circ: 2,
  since_pct: null, insider_pct: 0, manual: false, docs: false, url: "", allocs: [], ...extra,
});
const list = (items: unknown[]) => ({ items, ok: true, note: "", updated: now - hour });

describe("token unlocks card", () => {
  it("lifts every filter for a query and says so in the summary", async () => {
    const items = [unlock({}), unlock({ coin: "ARKM", name: "Arkham", symbol: "", usd: 10, pct_circ: null, ts: now + 60 * day })];
    const { card } = setup({ feeds_unlocks: () => list(items) });
    const built = card({ type: "unlocks" });
    await settle();
    expect(texts(built.el, ".ul-row .ow-coin")).toEqual(["$ARB"]);
    const search = built.el.querySelector<HTMLInputElement>(".ul-search")!;
    search.value = " $AR ";
    search.dispatchEvent(new Event("input"));
    expect(texts(built.el, ".ul-row .ow-coin")).toEqual(["$ARB", "$ARKM"]);
    search.value = "arb";
    search.dispatchEvent(new Event("input"));
    expect(built.el.querySelector(".ul-summary")?.textContent).toMatch(/ · all upcoming unlocks of "arb", filters off$/);
    search.value = "zzz";
    search.dispatchEvent(new Event("input"));
    expect(built.el.querySelector(".ow-empty")?.textContent).toBe('No upcoming unlocks for "zzz" (try Past, or the Past unlocks widget for the full history)');
    expect((built.el.querySelector(".ul-summary") as HTMLElement).hidden).toBe(true);
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(search.value).toBe("");
    expect(texts(built.el, ".ul-row .ow-coin")).toEqual(["$ARB"]);
  });

  it("lowers a 90-day window to 30 days for the past and hides the 90d chip", async () => {
    const { card, deps } = setup({ feeds_unlocks: () => list([]) });
    const record: WidgetRecord = { type: "unlocks" };
    const built = card(record);
    await settle();
    click(button("90d", built.el));
    expect(record.uWin).toBe(90);
    click(button("Past", built.el));
    expect(record).toMatchObject({ uPast: true, uWin: 30 });
    expect(texts(built.el, ".ow-chip")).toEqual(["Upcoming", "Past", "7d", "30d", "Big only", "Binance futures"]);
    expect(button("30d", built.el).classList.contains("on")).toBe(true);
    expect(deps.saveSoon).toHaveBeenCalledTimes(2);
    expect(built.el.querySelector(".ow-empty")?.textContent).toBe("No unlocks in this window");
  });

  it("merges one coin's entries of a day, shows a missing share as a dash and chips the three largest recipients", async () => {
    const allocs = [
      { to: "Team", cat: "insiders", tokens: 4e6 },
      { to: "Seed", cat: "privateSale", tokens: 3e6 },
      { to: "DAO", cat: "ecosystem", tokens: 2e6 },
      { to: "Airdrop", cat: "airdrop", tokens: 0.6e6 },
      { to: "Market makers", cat: "liquidity", tokens: 0.4e6 },
    ];
    const items = [
      unlock({ ts: now + 2 * hour, usd: 1e6, tokens: 4e6, pct_circ: 1, allocs: allocs.slice(0, 1) }),
      unlock({ ts: now + 3 * hour, usd: 1.5e6, tokens: 6e6, pct_circ: 1.5, allocs: allocs.slice(1) }),
      unlock({ coin: "OP", symbol: "", name: "Optimism", slug: "optimism", ts: now + 2 * day, pct_circ: null }),
    ];
    const { card } = setup({ feeds_unlocks: () => list(items) });
    const built = card({ type: "unlocks", uBig2: false, uBinance: false });
    await settle();
    const rows = built.el.querySelectorAll(".ul-row");
    expect(rows).toHaveLength(2);
    expect(texts(rows[0]!, ".ul-usd")).toEqual(["$2.5M"]);
    expect(rows[0]!.textContent).toContain("10.00M tokens");
    expect(texts(rows[0]!, ".ul-share")).toEqual(["2.50%"]);
    expect(rows[0]!.classList.contains("big")).toBe(true);
    const chips = [...rows[0]!.querySelectorAll<HTMLElement>(".ul-chip")];
    expect(chips.map((chip) => chip.textContent)).toEqual(["Team", "Seed", "DAO", "+2"]);
    expect(chips.map((chip) => chip.style.color)).toEqual(["#f0c05a", "#f0c05a", "", ""]);
    expect(chips[0]!.title).toBe("Team: 4.00M ARB (40% of this unlock)");
    expect(chips[3]!.title).toBe("Airdrop, Market makers");
    expect(texts(rows[1]!, ".ul-share")).toEqual(["—"]);
    expect(built.el.querySelector(".ul-summary")?.textContent).toBe("2 unlocks · $7.50M · 1 big");
    expect(texts(built.el, ".ul-day span:last-child")).toEqual(["$2.50M", "$5.00M"]);
  });

  it("opens the chart only for a coin on Binance futures, and the history and the source page without it", async () => {
    const items = [unlock({ docs: true, url: "https://docs.example.org/tokenomics" }), unlock({ coin: "OP", symbol: "", name: "Optimism", slug: "optimism", ts: now + 2 * day })];
    const { card } = setup({ feeds_unlocks: () => list(items) });
    const openChart = vi.fn();
    const openUnlockHistory = vi.fn();
    Object.assign(shellHooks, { openChart, openUnlockHistory });
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    const built = card({ type: "unlocks", uBinance: false });
    await settle();
    const [listed, unlisted] = [...built.el.querySelectorAll<HTMLElement>(".ul-row")];
    expect(listed!.title).toBe("Click: open the chart");
    expect(unlisted!.title).toBe("Not on Binance futures");
    click(unlisted);
    expect(openChart).not.toHaveBeenCalled();
    click(listed);
    expect(openChart).toHaveBeenCalledWith("ARBUSDT", false);
    click(listed!.querySelector(".ul-docs"));
    expect(opened).toHaveBeenCalledWith("https://docs.example.org/tokenomics", "_blank", "noopener,noreferrer");
    click(button("Past unlocks →", unlisted));
    expect(openUnlockHistory).toHaveBeenCalledWith("optimism", "OP");
    expect(openChart).toHaveBeenCalledTimes(1);
  });

  it("keeps the relative times current through a failed refresh and reads the list again on the unlocks event", async () => {
    let answer: () => unknown = () => ({ ...list([unlock({ ts: now + 2 * hour })]), ok: false, note: "loading DefiLlama's unlock data" });
    const { card, push } = setup({ feeds_unlocks: () => answer() });
    const built = card({ type: "unlocks", uBig2: false });
    await settle();
    expect(built.el.querySelector(".ow-live")?.textContent).toBe("loading DefiLlama's unlock data");
    expect(texts(built.el, ".ul-when")).toEqual(["in 2h 0m"]);
    answer = () => Promise.reject("offline");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(texts(built.el, ".ul-when")).toEqual(["in 1h 59m"]);
    answer = () => list([unlock({ coin: "OP", symbol: "OPUSDT", name: "Optimism" })]);
    push("unlocks", null);
    await settle();
    expect(texts(built.el, ".ul-row .ow-coin")).toEqual(["$OP"]);
    expect(built.el.querySelector(".ow-live")?.textContent).toBe("6h");
  });
});

describe("your unlocks", () => {
  const entry = { id: "m1", coin: "ALLO", name: "Allora", ts: now + 10 * day, tokens: 3e6, circ: 0, allocs: [{ to: "Seed", cat: "privateSale", tokens: 1e6 }] };
  const field = (placeholder: string) => document.querySelector<HTMLInputElement>(`.modal input[placeholder="${placeholder}"]`)!;
  const type = (el: HTMLInputElement, text: string) => {
    el.value = text;
    el.dispatchEvent(new Event("input"));
  };
  const message = () => document.querySelector(".modal .on-msg");

  async function openDialog(answers: Parameters<typeof cardBench>[0]) {
    const made = setup({ feeds_unlocks: () => list([]), ...answers });
    const built = made.card({ type: "unlocks" });
    click(button("Unlock", built.el));
    await settle();
    return made;
  }

  it("shows a failed read in the alert box and opens nothing", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await openDialog({ feeds_unlocks_manual_get: () => Promise.reject("store closed") });
    expect(alert).toHaveBeenCalledWith("store closed");
    expect(document.querySelector(".modal")).toBeNull();
  });

  it("checks the form, adds the entry and keeps the form on a refusal", async () => {
    let refuse = "";
    const { called } = await openDialog({
      feeds_unlocks_manual_get: () => [],
      feeds_unlocks_manual_set: ({ list: sent }) => (refuse ? Promise.reject(refuse) : (sent as unknown[]).map((item, index) => ({ ...(item as object), id: `m${index}` }))),
    });
    expect(document.querySelector(".modal .ul-entries")?.textContent).toBe("None yet.");
    click(button("Add unlock"));
    expect(message()?.textContent).toBe("Enter the ticker");
    expect(message()?.className).toContain("tl-down");
    type(field("Ticker, e.g. ALLO"), "$allo");
    document.querySelector<HTMLInputElement>('.modal input[type="date"]')!.value = "2027-01-05";
    click(button("Add unlock"));
    expect(message()?.textContent).toBe("Enter the token amount, e.g. 169.86M");
    field("Tokens, e.g. 169.86M").value = "169.86M";
    type(field("% of unlock"), "120");
    click(button("Add unlock"));
    expect(message()?.textContent).toBe('Recipient "Team / insiders": give its share of the unlock in %');
    type(field("% of unlock"), "25");

    refuse = "unlock 1: the ticker should be letters and digits, like ALLO";
    click(button("Add unlock"));
    await settle();
    expect(message()?.textContent).toBe(refuse);
    expect(field("Ticker, e.g. ALLO").value).toBe("$allo");

    refuse = "";
    field("Ticker, e.g. ALLO").value = "allo";
    click(button("Add unlock"));
    await settle();
    expect(called("feeds_unlocks_manual_set").at(-1)?.args.list).toEqual([
      { id: "", coin: "allo", name: "", ts: Date.UTC(2027, 0, 5), tokens: 169_860_000, circ: 0, allocs: [{ to: "", cat: "insiders", tokens: 42_465_000 }] },
    ]);
    expect(message()?.textContent).toBe("Added $ALLO");
    expect(message()?.className).toContain("tl-up");
    expect(field("Ticker, e.g. ALLO").value).toBe("");
    expect(texts(document, ".modal .ul-entry b")).toEqual(["$allo"]);
    expect(document.querySelector(".modal .ul-entry")?.textContent).toContain("5 Jan 2027 00:00 UTC169.86M tokens");
  });

  it("edits an entry in place and deletes it", async () => {
    const { called } = await openDialog({
      feeds_unlocks_manual_get: () => [entry, { ...entry, id: "m2", coin: "OLD", ts: now - day }],
      feeds_unlocks_manual_set: ({ list: sent }) => sent,
    });
    const rows = document.querySelectorAll<HTMLElement>(".modal .ul-entry");
    expect(rows[1]!.style.opacity).toBe("0.6");
    click(button("Edit", rows[0]!));
    expect(field("Tokens, e.g. 169.86M").value).toBe("3000000");
    expect(field("% of unlock").value).toBe("33.33");
    expect(field("Recipient, e.g. Private Investors").value).toBe("Seed");
    expect(button("Save changes")).toBeDefined();
    expect(message()?.textContent).toBe("Editing $ALLO");
    field("Tokens, e.g. 169.86M").value = "6M";
    click(button("Save changes"));
    await settle();
    const saved = called("feeds_unlocks_manual_set")[0]?.args.list as Array<Record<string, unknown>>;
    expect(saved.map((kept) => [kept.id, kept.tokens])).toEqual([["m1", 6e6], ["m2", 3e6]]);
    expect(message()?.textContent).toBe("Saved");
    expect(button("Add unlock")).toBeDefined();

    click(document.querySelector(".modal .ul-entry button[title=Delete]"));
    await settle();
    expect((called("feeds_unlocks_manual_set")[1]?.args.list as unknown[]).length).toBe(1);
    expect(message()?.textContent).toBe("Deleted $ALLO");
  });
});

const coinView = (extra: Record<string, unknown> = {}) => ({
  coin: "ARB", name: "Arbitrum", slug: "arbitrum", symbol: "ARBUSDT", url: "https://defillama.com/unlocks/arbitrum", circ: 4e9,
  upcoming: [{ ts: now + 5 * day, tokens: 9.2e7, usd: 7.4e7, pct_circ: 2.3, insider_pct: 60, allocs: [{ to: "Team", cat_name: "Team / insiders", tokens: 5.6e7 }, { to: "", cat_name: "Investors", tokens: 3.6e7 }] }],
  past: [{ ts: now - 25 * day, tokens: 9.2e7, usd: 7e7, value_then: 8e7, pct_circ: 2.4, insider_pct: 60, allocs: [] }],
  paths: [{ ts: now - 25 * day, pts: [[-14, 0], [0, 4], [14, 1]] }],
  now_path: null,
  ...extra,
});
const market = (next: number) => ({
  symbol: "ARBUSDT", from: now - 30 * day, now, next, unlocks: [now - 25 * day],
  price: [[now - 29 * day, 1], [now - day, 1.2]], funding: [[now - 2 * day, 0.01], [now - day, -0.005]], top: [[now - day, 1.4]], crowd: [],
});

describe("coin unlock card", () => {
  it("draws a coin on Binance futures with both charts and marks a next unlock within two weeks", async () => {
    const { card } = setup({ feeds_unlock_coins: () => [], feeds_unlock_coin: () => coinView(), feeds_unlock_market: () => market(now + 5 * day) });
    const built = card({ type: "unlockhist", uSlug: "arbitrum" });
    await settle();
    const lead = built.el.querySelector(".ul-lead")?.textContent;
    expect(lead).toBe(
      "The next ARB unlock is on 24 Dec 2026: 92.00M ARB (about $74.0M), 2.30% of the circulating supply. It goes to Team (1.40%), Investors (0.90%). Most of it goes to the team, insiders or investors, the holders most likely to sell.",
    );
    expect(button("Live ARB chart, funding and OI", built.el)).toBeDefined();
    expect(button("Schedule on DefiLlama ↗", built.el)).toBeDefined();
    expect(built.el.querySelectorAll(".ul-chart polyline")).toHaveLength(1);
    expect(texts(built.el, ".ul-legend-row span")).toEqual(["+4.0% in the 14 days before · -2.9% in the 14 days after"]);
    expect(texts(built.el, ".ul-market .ul-mark")).toEqual(["unlock", "next unlock"]);
    expect(texts(built.el, ".ul-market text")).toContain("no data");
    // the price panel has no reference line, and its line still stands on numbers
    const price = built.el.querySelector(".ul-market polyline")!;
    expect(price.getAttribute("stroke")).toBe("#62d2f0");
    expect(price.getAttribute("points")).toMatch(/^[\d.]+,[\d.]+ [\d.]+,[\d.]+$/);
  });

  it("ends the market chart at now when the next unlock is three weeks off", async () => {
    const { card } = setup({ feeds_unlock_coins: () => [], feeds_unlock_coin: () => coinView(), feeds_unlock_market: () => market(now + 20 * day) });
    const built = card({ type: "unlockhist", uSlug: "arbitrum" });
    await settle();
    expect(texts(built.el, ".ul-market .ul-mark")).toEqual(["unlock"]);
  });

  it("shows a coin without a contract with its tables and lead but no charts", async () => {
    const view = coinView({ symbol: "", url: "", upcoming: [], paths: [] });
    const { card, called } = setup({ feeds_unlock_coins: () => [], feeds_unlock_coin: () => view });
    const built = card({ type: "unlockhist", uSlug: "manual-allo" });
    await settle();
    expect(built.el.querySelector(".ul-lead")?.textContent).toBe("No upcoming cliff unlocks of ARB on record. The last one was on 24 Nov 2026.");
    expect(button("Live ARB chart, funding and OI", built.el)).toBeUndefined();
    expect(button("Edit your unlocks", built.el)).toBeDefined();
    expect(texts(built.el, ".ow-empty")).toEqual([
      "ARB has no Binance futures contract, so there is no price history here.",
      "ARB has no Binance futures contract, so there is no funding or long/short data.",
    ]);
    expect(texts(built.el, ".ul-tr span:first-child")).toEqual(["Date", "24 Nov 2026"]);
    expect(texts(built.el, ".ul-section p.dim")[0]).toBe("None on record.");
    expect(called("feeds_unlock_market")).toHaveLength(0);
  });

  it("finds coins as typed, chooses one and drops the answer of an older load", async () => {
    const coins = [
      { slug: "arkham", coin: "ARKM", name: "Arkham", symbol: "", next: now + 3 * day },
      { slug: "arpa", coin: "ARPA", name: "ARPA", symbol: "ARPAUSDT", next: now + day },
      { slug: "arweave", coin: "AR", name: "Arweave", symbol: "", next: 0 },
    ];
    const loads: Record<string, ReturnType<typeof deferred<unknown>>> = { arkham: deferred(), arweave: deferred() };
    const record: WidgetRecord = { type: "unlockhist" };
    const { card, deps } = setup({
      feeds_unlock_coins: () => coins,
      feeds_unlock_coin: ({ slug }) => loads[String(slug)]!.promise,
      feeds_unlock_market: () => market(0),
    });
    const built = card(record);
    await settle();
    expect(texts(built.el, ".ul-body .ow-chip")).toEqual(["$ARPA · in 1d 0h"]);
    const input = built.el.querySelector<HTMLInputElement>(".ul-find input")!;
    input.value = "$ar";
    input.dispatchEvent(new Event("input"));
    expect(texts(built.el, ".ul-option b")).toEqual(["AR", "ARPA", "ARKM"]);
    expect(texts(built.el, ".ul-option span.dim:last-child")).toEqual(["no upcoming", "in 1d 0h", "in 3d 0h"]);
    input.value = "zz";
    input.dispatchEvent(new Event("input"));
    expect(built.el.querySelector(".ul-option")?.textContent).toBe("No cliff unlocks on record for that (DefiLlama's list)");

    input.value = "ark";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(record.uSlug).toBe("arkham");
    expect(deps.saveSoon).toHaveBeenCalled();
    expect(built.el.querySelector(".ul-body")?.textContent).toBe("Loading…");
    input.value = "ar";
    input.dispatchEvent(new Event("input"));
    built.el.querySelector(".ul-option")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(record.uSlug).toBe("arweave");
    loads.arweave!.resolve(coinView({ coin: "AR", name: "Arweave", symbol: "" }));
    await settle();
    loads.arkham!.resolve(coinView({ coin: "ARKM", name: "Arkham", symbol: "" }));
    await settle();
    expect(built.el.querySelector(".ul-title")?.textContent).toBe("AArweave (AR) token unlocks");
  });

  it("reloads the shown coin in place on the unlocks event, keeping the scroll position", async () => {
    let name = "Arbitrum";
    const { card, push, called } = setup({ feeds_unlock_coins: () => [], feeds_unlock_coin: () => coinView({ name }), feeds_unlock_market: () => market(0) });
    const built = card({ type: "unlockhist", uSlug: "arbitrum" });
    await settle();
    const body = built.el.querySelector<HTMLElement>(".ul-body")!;
    body.scrollTop = 120;
    name = "Arbitrum One";
    push("unlocks", {});
    expect(body.textContent).not.toBe("Loading…");
    await settle();
    expect(built.el.querySelector(".ul-title")?.textContent).toBe("AArbitrum One (ARB) token unlocks");
    expect(body.scrollTop).toBe(120);
    expect(called("feeds_unlock_coins")).toHaveLength(2);
    built.destroy();
    push("unlocks", {});
    await settle();
    expect(called("feeds_unlock_coin")).toHaveLength(2);
  });

  it("redraws the market chart only when its width moves by more than 4 px", () => {
    const chart = marketChart(readMarket(market(0)));
    expect([chart.fit(600), chart.fit(603), chart.fit(596), chart.fit(605), chart.fit(120), chart.fit(302)]).toEqual([true, false, false, true, true, false]);
    expect(chart.el.querySelector("svg")?.getAttribute("width")).toBe("300");
  });

  it("opens a coin's history in a full-screen tab named after the coin", () => {
    const tabs = { tabs: () => [], select: vi.fn(), add: vi.fn() };
    openUnlockHistory("arbitrum", "ARB", tabs);
    const [name, widgets] = tabs.add.mock.calls[0] as [string, Record<string, WidgetRecord>];
    expect(name).toBe("ARB unlocks");
    expect(Object.keys(widgets)[0]).toMatch(/^w:w/);
    expect(Object.values(widgets)).toEqual([{ type: "unlockhist", uSlug: "arbitrum" }]);
  });
});
