// @vitest-environment happy-dom
// The "Unlocks from project docs" dialog, opened from the unlock card's Docs button, against a fake feed host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellHooks } from "../shell/hooks";
import { cardBench } from "./card_bench.testing";

const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const button = (label: string, root: ParentNode = document) => [...root.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLButtonElement;
const dialog = () => document.querySelector(".modal") as HTMLElement;
const message = () => dialog().querySelector(".ud-msg") as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval"] });
  document.body.innerHTML = '<div id="modal-root"></div><div id="toast-root"></div>';
  for (const key of Object.keys(shellHooks)) delete shellHooks[key as keyof typeof shellHooks];
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const coin = (extra: Record<string, unknown>) => ({ coin: "ABC", name: "Abc Protocol", symbol: "", stage: "read", status: "", waiting: false, source: "", note: "", review_note: "", schedule: null, tge: "", total: null, upcoming: [], n_upcoming: 0, user_urls: [], ...extra });
const finder = (extra: Record<string, unknown> = {}) => ({ running: false, progress: { phase: "", done: 0, total: 0, coin: "", note: "" }, last_find: 0, inbox: 0, folder: "/data/unlock_docs", coins: [], ...extra });
const schedule = {
  found: true, tge_date: "", total_supply: 1e9, notes: "Vesting from the whitepaper.",
  groups: [{ name: "Team", category: "insiders", share_pct: 12.5, at_tge_pct: 10, cliff_months: 12, vesting: "monthly", vest_months: 24, quote: "Team tokens vest monthly." }, { name: "Reserve", category: "odd", vesting: "none" }],
};

async function open(answers: Parameters<typeof cardBench>[0], isDesktop = false) {
  const made = cardBench({ feeds_unlocks: () => ({ items: [], ok: true, note: "", updated: 0 }), ...answers }, isDesktop);
  const unsubscribed = vi.fn();
  const listen = made.host.listen;
  made.host.listen = (event, handler) => {
    listen(event, handler);
    return event === "unlock_docs" ? unsubscribed : undefined;
  };
  const built = made.card({ type: "unlocks" });
  button("Docs", built.el).click();
  await settle();
  return { ...made, unsubscribed };
}

describe("unlock documents dialog", () => {
  it("shows a failed read in the alert box and opens nothing", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await open({ feeds_unlock_docs_get: () => Promise.reject("finder state unreadable") });
    expect(alert).toHaveBeenCalledWith("finder state unreadable");
    expect(dialog()).toBeNull();
  });

  it("lays out the note, the steps and the eight tabs, each empty before the first run", async () => {
    await open({ feeds_unlock_docs_get: () => finder({ inbox: 1 }) });
    expect(dialog().querySelector(".modal-head")!.textContent).toBe("Unlocks from project docs");
    expect(dialog().querySelector(".ud-intro")!.textContent).toMatch(/^For Binance futures coins DefiLlama does not cover\..* marked "from docs"\.$/);
    expect(texts(dialog(), ".ud-steps .ud-row")).toEqual([
      "1. Find docslast: never",
      "2. 1 coin waiting: in Claude Code (this project), type /read-unlocksCopy folder",
      "3. Results come in when this window opens. Claude also checks each schedule and approves or rejects it; you can undo any verdict below.Check now",
    ]);
    expect(texts(dialog(), ".ud-tabs button")).toEqual([
      "To review 0", "Approved 0", "Waiting for Claude 0", "No schedule 0", "No docs found 0", "Rejected 0", "Not checked yet 0", "Skipped 0",
    ]);
    for (const tab of dialog().querySelectorAll<HTMLElement>(".ud-tabs button")) {
      tab.click();
      expect(dialog().querySelector(".ud-list")!.textContent).toBe("Click 1. Find docs to start (the first run takes 30–60 minutes; it runs in the background).");
    }
  });

  it("follows a run's progress and stops it", async () => {
    const running = finder({ running: true, inbox: 3, progress: { note: "Searching", done: 3, total: 40, coin: "ABC" } });
    const { called } = await open({ feeds_unlock_docs_get: () => running, feeds_unlock_docs_stop: () => finder({ last_find: Date.now(), progress: { note: "Stopped" } }) });
    expect(texts(dialog(), ".ud-steps .ud-row").slice(0, 2)).toEqual(["Searching · 3/40 · $ABCStop", "2. 3 coins waiting: in Claude Code (this project), type /read-unlocksCopy folder"]);
    button("Stop").click();
    await settle();
    expect(called("feeds_unlock_docs_stop")).toHaveLength(1);
    expect(dialog().querySelector(".ud-steps .ud-row")!.textContent).toMatch(/^1\. Find docslast: \d+ \w{3} \d{4} · Stopped$/);
  });

  it("shows a read schedule and approves, undoes and dates it", async () => {
    let state = finder({ coins: [coin({ schedule, source: "https://abc.example/tokenomics", review_note: "Matches the supply." })] });
    const { called } = await open({
      feeds_unlock_docs_get: () => state,
      feeds_unlock_docs_review: ({ review }) => {
        const fields = review as Record<string, string>;
        state = finder({ coins: [coin({ schedule, status: fields.status ?? "", tge: fields.tge ?? "" })] });
        return state;
      },
    });
    const card = () => dialog().querySelector(".ud-coin") as HTMLElement;
    expect(texts(card(), ".ud-line")).toEqual([
      "Claude's review: Matches the supply.", "Launch (TGE): not in the docs · total supply 1.00B", "Vesting from the whitepaper.",
      "No cliff unlocks in the coming year (finished, daily only, or no launch date).",
    ]);
    expect(texts(card(), ".ud-group > div:first-child")).toEqual([
      "Team Team / insiders 12.5% · 10% at TGE, 12-month cliff, then monthly over 24 months", "Reserve odd ? · no cliff, rest at cliff end",
    ]);
    expect(card().querySelector<HTMLElement>(".ud-group")!.title).toBe("Team tokens vest monthly.");
    expect(texts(card(), ".ud-row > span")[2]).toBe("The docs give no launch date. Type it:");
    button("Approve").click();
    await settle();
    expect(called("feeds_unlock_docs_review").at(-1)!.args).toEqual({ review: { coin: "ABC", status: "ok" } });
    expect([message().textContent, message().className]).toEqual(["$ABC is in the calendar", "ud-msg up"]);
    expect(texts(dialog(), ".ud-tabs button").slice(0, 2)).toEqual(["To review 0", "Approved 1"]);
    button("Approved 1").click();
    expect(card().className).toBe("ud-coin ok");
    expect(button("Reject")).toBeUndefined();
    button("Undo").click();
    await settle();
    expect(called("feeds_unlock_docs_review").at(-1)!.args).toEqual({ review: { coin: "ABC", status: "" } });
    button("To review 1").click();
    button("Use").click();
    await settle();
    expect(called("feeds_unlock_docs_review").at(-1)!.args).toEqual({ review: { coin: "ABC", tge: "" } });
    expect(message().textContent).toBe("$ABC: dates worked out from the docs");
  });

  it("lists the first six coming unlocks with their value, tokens, share and recipients", async () => {
    const day = 86_400_000;
    const at = Date.UTC(2027, 0, 5);
    const upcoming = Array.from({ length: 8 }, (_, index) => ({ ts: at + index * 30 * day, usd: 2.5e6, tokens: 1.2e6, pct_circ: index === 0 ? 6 : null, allocs: [{ to: "Team" }, { to: "Seed" }] }));
    await open({ feeds_unlock_docs_get: () => finder({ coins: [coin({ schedule, status: "ok", upcoming, n_upcoming: 8 })] }) });
    button("Approved 1").click();
    expect(dialog().querySelector(".ud-head")!.textContent).toBe("Next unlocks (8 in the coming year)");
    const rows = [...dialog().querySelectorAll(".ud-unlock")].map((row) => [...row.children].map((cell) => cell.textContent));
    expect(rows).toHaveLength(6);
    expect(rows.slice(0, 2)).toEqual([["5 Jan 2027", "$2.5M", "1.20M tokens", "6.00% of circ.", "Team, Seed"], ["4 Feb 2027", "$2.5M", "1.20M tokens", "—", "Team, Seed"]]);
  });

  it.each([
    ["a scan is already running", () => button("1. Find docs")],
    ["that site is a third-party data provider (its terms do not allow reading it this way); add the project's own page", () => button("Add page")],
    ["the date should look like 2025-03-14", () => button("Use")],
  ])("shows the refusal %j in the down colour and keeps the state", async (refusal, press) => {
    const refuse = () => Promise.reject(refusal);
    await open({
      feeds_unlock_docs_get: () => finder({ coins: [coin({ stage: "read", schedule }), coin({ coin: "XYZ", stage: "no_docs" })] }),
      feeds_unlock_docs_run: refuse, feeds_unlock_docs_review: refuse,
    });
    button("No docs found 1").click();
    const before = dialog().querySelector(".ud-tabs")!.textContent;
    if (refusal.startsWith("the date")) button("To review 1").click();
    press().click();
    await settle();
    expect([message().textContent, message().className]).toEqual([refusal, "ud-msg down"]);
    expect(dialog().querySelector(".ud-tabs")!.textContent).toBe(before);
  });

  it("shows a run that failed by its error alone", async () => {
    let state = finder();
    const { push } = await open({
      feeds_unlock_docs_get: () => state,
      feeds_unlock_docs_run: () => (state = finder({ running: true, progress: { note: "reading CoinGecko's coin list (about 2 minutes)" } })),
    });
    button("1. Find docs").click();
    await settle();
    expect(message().textContent).toBe("Finding docs… this runs in the background, you can close this window");
    state = finder({ progress: { note: "CoinGecko did not answer, try again in a few minutes", failed: true } });
    push("unlock_docs", null);
    await settle();
    expect(message().textContent).toBe("CoinGecko did not answer, try again in a few minutes");
    expect(message().className).toBe("ud-msg down");
    expect(dialog().querySelector(".ud-steps .ud-row")!.textContent).toBe("1. Find docslast: never");
    expect(dialog().querySelector(".ud-list")!.textContent).toBe("");
  });

  it("redraws on the finder's event with the chosen tab kept, and stops listening once closed", async () => {
    let state = finder({ coins: [coin({ stage: "queued" })] });
    const { push, called, unsubscribed } = await open({ feeds_unlock_docs_get: () => state });
    button("Not checked yet 1").click();
    state = finder({ coins: [coin({ stage: "queued" }), coin({ coin: "NEW", stage: "queued" })] });
    push("unlock_docs", null);
    await settle();
    expect(dialog().querySelector(".ud-tabs .on")!.textContent).toBe("Not checked yet 2");
    expect(dialog().querySelectorAll(".ud-coin")).toHaveLength(2);
    button("Close", dialog().querySelector(".modal-foot")!).click();
    expect(unsubscribed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(unsubscribed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(unsubscribed).toHaveBeenCalledTimes(1);
    expect(called("feeds_unlock_docs_get")).toHaveLength(2);
  });

  it("copies the folder, or leaves it selected in a field when the clipboard refuses", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await open({ feeds_unlock_docs_get: () => finder() });
    button("Copy folder").click();
    await settle();
    expect(writeText).toHaveBeenCalledWith("/data/unlock_docs");
    expect(message().textContent).toBe("Folder path copied");
    writeText.mockImplementation(() => Promise.reject(new Error("denied")));
    button("Copy folder").click();
    await settle();
    const field = dialog().querySelector<HTMLInputElement>(".ud-folder")!;
    expect([field.hidden, field.readOnly, field.value]).toEqual([false, true, "/data/unlock_docs"]);
  });

  it("sets every text of the back end as text and opens only web addresses", async () => {
    const hostile = coin({
      coin: "EVIL", name: '<img src=x onerror="document.title=1">', stage: "none", source: "javascript:alert(1)",
      note: "<script>1</script>", user_urls: ["javascript:alert(2)", "https://evil.example/page"],
    });
    const { called } = await open({ feeds_unlock_docs_get: () => finder({ coins: [hostile] }), open_url: () => null }, true);
    button("No schedule 1").click();
    const card = dialog().querySelector(".ud-coin") as HTMLElement;
    expect(card.querySelector("img, script")).toBeNull();
    expect(card.textContent).toContain('<img src=x onerror="document.title=1">');
    expect(button("Source ↗", card)).toBeUndefined();
    expect(texts(card, "a.ud-url")).toEqual(["https://evil.example/page"]);
    expect(texts(card, "span.ud-url")).toEqual(["javascript:alert(1)", "javascript:alert(2)"]);
    for (const address of card.querySelectorAll<HTMLElement>(".ud-url")) address.click();
    await settle();
    expect(called("open_url").map((call) => call.args.url)).toEqual(["https://evil.example/page"]);
  });
});
