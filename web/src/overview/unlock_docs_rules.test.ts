import { describe, expect, it } from "vitest";
import {
  docsTabs, emptyTabText, inboxText, lastFindText, launchText, progressText, readFinderState, shareText, tabCoins, takesPages, takesVerdict,
  termsText, webAddress, type DocsGroup,
} from "./unlock_docs_rules";

const state = (extra: Record<string, unknown> = {}) => readFinderState({ running: false, progress: {}, coins: [], ...extra });
const coinOf = (extra: Record<string, unknown>) => state({ coins: [{ coin: "ABC", stage: "read", status: "", ...extra }] }).coins[0]!;
const group = (extra: Record<string, unknown>): DocsGroup =>
  readFinderState({ coins: [{ schedule: { groups: [{ name: "Team", ...extra }] } }] }).coins[0]!.schedule!.groups[0]!;

describe("the review tabs", () => {
  it("are the eight stages in order with their labels", () => {
    expect(docsTabs.map((tab) => tab.label)).toEqual([
      "To review", "Approved", "Waiting for Claude", "No schedule", "No docs found", "Rejected", "Not checked yet", "Skipped",
    ]);
  });

  it.each([
    [{ stage: "read", status: "" }, ["review"]],
    [{ stage: "read", status: "ok" }, ["ok"]],
    [{ stage: "read", status: "no" }, ["no"]],
    [{ stage: "docs" }, ["waiting"]],
    [{ stage: "none", waiting: true }, ["waiting", "none"]],
    [{ stage: "read", waiting: true }, ["review"]],
    [{ stage: "none", status: "ok" }, ["ok"]],
    [{ stage: "no_docs" }, ["nodocs"]],
    [{ stage: "no_links" }, ["nodocs"]],
    [{ stage: "error", status: "no" }, ["nodocs", "no"]],
    [{ stage: "queued" }, ["queued"]],
    [{ stage: "full" }, ["full"]],
    [{ stage: "no_gecko" }, ["full"]],
    [{ stage: "something new" }, []],
  ])("a coin of %j is listed under %j", (fields, tabs) => {
    const coins = [coinOf(fields)];
    expect(docsTabs.filter((tab) => tabCoins(coins, tab.id).length === 1).map((tab) => tab.id)).toEqual(tabs);
  });

  it("tells an empty finder from an empty tab", () => {
    expect(emptyTabText([])).toBe("Click 1. Find docs to start (the first run takes 30–60 minutes; it runs in the background).");
    expect(emptyTabText([coinOf({})])).toBe("None here.");
  });
});

describe("a read schedule", () => {
  it.each([
    [{ at_tge_pct: 10, cliff_months: 12, vesting: "monthly", vest_months: 24 }, "10% at TGE, 12-month cliff, then monthly over 24 months"],
    [{ cliff_months: 0, vesting: "none" }, "no cliff, rest at cliff end"],
    [{ cliff_months: 6, cliff_release_pct: 25.125, vesting: "quarterly", vest_months: 12.25, start_date: "2025-03-14" }, "6-month cliff, 25.13% at cliff end, then quarterly over 12.3 months (from 2025-03-14)"],
    [{ vesting: "semiannual" }, "no cliff, every 6 months"],
    [{ vesting: "daily_linear", vest_months: 36 }, "no cliff, then linear (listed monthly) over 36 months"],
    [{ vesting: "weekly", vest_months: 10 }, "no cliff, then weekly over 10 months"],
    [{ vesting: "weekly" }, "no cliff"],
    [{ vesting: "unknown", at_tge_pct: 0 }, "no cliff, not stated"],
  ])("terms of %j read %s", (fields, expected) => expect(termsText(group(fields))).toBe(expected));

  it.each([
    [{ share_pct: 12.5 }, "12.5%"],
    [{ share_pct: 12.5, tokens: 5e6 }, "12.5%"],
    [{ share_pct: 3.14159 }, "3.14%"],
    [{ tokens: 169_860_000 }, "169.86M"],
    [{}, "?"],
    [{ share_pct: "12" }, "?"],
  ])("share of %j reads %s", (fields, expected) => expect(shareText(group(fields))).toBe(expected));

  it.each([
    [{ tge: "2025-03-14", review_note: "checked" }, { tge_date: "2025-01-01", total_supply: 1e9 }, "Launch (TGE): 2025-03-14 (set at review) · total supply 1.00B"],
    [{ tge: "2025-03-14" }, {}, "Launch (TGE): 2025-03-14 (typed by you) · total supply ?"],
    [{ total: 2.5e6 }, { tge_date: "2025-01-01" }, "Launch (TGE): 2025-01-01 · total supply 2.50M (CoinGecko)"],
    [{}, {}, "Launch (TGE): not in the docs · total supply ?"],
  ])("the launch line of %j with %j", (coin, schedule, expected) => {
    const read = coinOf({ ...coin, schedule: { groups: [], ...schedule } });
    expect(launchText(read, read.schedule!)).toBe(expected);
  });
});

describe("the steps", () => {
  it.each([
    [{ progress: {} }, "Finding docs"],
    [{ progress: { note: "Reading CoinGecko", done: 3, total: 40, coin: "ABC" } }, "Reading CoinGecko · 3/40 · $ABC"],
    [{ progress: { done: 0, total: 0, coin: "" } }, "Finding docs"],
  ])("the running step of %j reads %s", (fields, expected) => expect(progressText(state(fields))).toBe(expected));

  it("dates the last run in British order and says never before one", () => {
    expect(lastFindText(state())).toBe("last: never");
    expect(lastFindText(state({ last_find: new Date(2025, 2, 14, 12).getTime(), progress: { note: "Done: 4 coins" } }))).toBe("last: 14 Mar 2025 · Done: 4 coins");
  });

  it.each([
    [0, "Nothing waiting. After step 1, in Claude Code type "],
    [1, "1 coin waiting: in Claude Code (this project), type "],
    [3, "3 coins waiting: in Claude Code (this project), type "],
  ])("an inbox of %i reads %s", (inbox, expected) => expect(inboxText(inbox)).toBe(expected));
});

describe("a coin card's parts", () => {
  it.each([
    [{ stage: "read" }, false, true],
    [{ stage: "none" }, true, false],
    [{ stage: "docs", user_urls: ["https://abc.example/tokenomics"] }, true, false],
    [{ stage: "no_docs", status: "no" }, true, true],
    [{ stage: "docs" }, false, false],
  ])("%j takes pages %s and a verdict %s", (fields, pages, verdict) => {
    const coin = coinOf(fields);
    expect([takesPages(coin), takesVerdict(coin)]).toEqual([pages, verdict]);
  });

  it.each([
    ["https://abc.example/docs", "https://abc.example/docs"],
    ["  http://abc.example ", "http://abc.example/"],
    ["javascript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["abc.example/docs", null],
    ["", null],
  ])("the address %j opens as %j", (value, expected) => expect(webAddress(value)).toBe(expected));

  it("reads a hostile state without throwing and keeps only texts", () => {
    const read = readFinderState({ running: "yes", inbox: -4, coins: [null, 7, { coin: { a: 1 }, user_urls: [3, "https://x.example"], schedule: "read", upcoming: [{ allocs: [{ to: 5 }, { to: "Team" }] }] }] });
    expect(read.running).toBe(false);
    expect(read.inbox).toBe(0);
    expect(read.coins).toHaveLength(3);
    expect(read.coins[2]).toMatchObject({ coin: "", user_urls: ["https://x.example"], schedule: null, upcoming: [{ to: ["Team"], ts: 0 }] });
  });
});
