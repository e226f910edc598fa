// The "Unlocks from project docs" dialog against a scripted finder: the review of a read schedule, a refusal,
// the finder's event while the dialog is open, a failed first read, and 5,000 coins whose texts carry markup
// and whose source is no web address. The finder's own run against fake project sites is in
// tests/e2e-real. Each state leaves a screenshot under test-results/e2e.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { defaultState, remoteStateKey } from "../../src/shell/ui_state";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";

let browser: Browser;
let backend: FakeBackend;

const schedule = {
  found: true, tge_date: "2024-03-14", total_supply: 1e9, notes: "Figures from the project's tokenomics page.",
  groups: [
    { name: "Team", category: "insiders", share_pct: 12.5, at_tge_pct: 10, cliff_months: 12, vesting: "monthly", vest_months: 24, quote: "Team tokens unlock 10% at TGE, then a 12-month cliff and monthly vesting over 24 months." },
    { name: "Investors <b>seed</b>", category: "privateSale", tokens: 8e7, cliff_months: 6, vesting: "quarterly", vest_months: 18, quote: '<img src=x onerror="document.title=1">' },
  ],
};
const day = 86_400_000;
const coin = (extra: Record<string, unknown>) => ({
  coin: "ABC", name: "Abc Protocol", symbol: "ABCUSDT", stage: "read", status: "", waiting: false, source: "https://abc.example/tokenomics", note: "",
  review_note: "Checked against the circulating supply.", schedule, tge: "", total: 1e9, n_upcoming: 2, user_urls: [],
  upcoming: [{ ts: Date.now() + 40 * day, usd: 4.2e6, tokens: 2.1e7, pct_circ: 6.2, allocs: [{ to: "Team" }] }, { ts: Date.now() + 70 * day, usd: 1.1e6, tokens: 5e6, pct_circ: null, allocs: [] }],
  ...extra,
});
let finder: Record<string, unknown> = {};
let failGet = "";
const reviews: unknown[] = [];

beforeAll(async () => {
  browser = await launchChromium();
  backend = await FakeBackend.start(distDir, {
    feeds_unlocks: () => ({ items: [], ok: true, note: "", updated: Date.now() }),
    feeds_unlock_docs_get: () => {
      if (failGet) throw new Error(failGet);
      return finder;
    },
    feeds_unlock_docs_review: ({ review }) => {
      const fields = review as Record<string, string>;
      reviews.push(fields);
      if (fields.add_url !== undefined) throw new Error("that site is a third-party data provider (its terms do not allow reading it this way); add the project's own page");
      const coins = (finder.coins as Array<Record<string, unknown>>).map((entry) => (entry.coin === fields.coin && fields.status !== undefined ? { ...entry, status: fields.status } : entry));
      finder = { ...finder, coins };
      return finder;
    },
  });
  const doc = defaultState();
  Object.assign(doc.tabs[0]!, { kind: "overview", name: "Overview", tool: { widgets: { "w:unlocks": { type: "unlocks" } } } });
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
});
afterAll(async () => {
  await browser?.close();
  await backend?.close();
});

async function openDialog(): Promise<{ page: Page; errors: string[] }> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(backend.link());
  await page.locator(".ovb-unlocks button.ow-btn", { hasText: "Docs" }).click();
  return { page, errors };
}

const tabs = (page: Page) => page.locator(".modal .ud-tabs button").allTextContents();

describe("unlock documents dialog", () => {
  it("reviews a read schedule, shows a refusal and redraws on the finder's event with the tab kept", async () => {
    finder = {
      running: false, progress: { note: "Done: 2 coins" }, last_find: Date.now() - day, inbox: 3, folder: "/home/user/.kestrune/unlock_docs",
      coins: [coin({}), coin({ coin: "XYZ", name: "Xyz", symbol: "", stage: "no_docs", review_note: "", schedule: null, source: "", upcoming: [], note: "No tokenomics page found on xyz.example" })],
    };
    const { page, errors } = await openDialog();
    const dialog = page.locator(".modal");
    await dialog.locator(".ud-coin").first().waitFor();
    expect(await tabs(page)).toEqual(["To review 1", "Approved 0", "Waiting for Claude 0", "No schedule 0", "No docs found 1", "Rejected 0", "Not checked yet 0", "Skipped 0"]);
    expect(await dialog.locator(".ud-steps .ud-row").nth(1).textContent()).toBe("2. 3 coins waiting: in Claude Code (this project), type /read-unlocksCopy folder");
    expect(await dialog.locator(".ud-group > div:first-child").allTextContents()).toEqual([
      "Team Team / insiders 12.5% · 10% at TGE, 12-month cliff, then monthly over 24 months",
      "Investors <b>seed</b> Investors 80.00M · 6-month cliff, then quarterly over 18 months",
    ]);
    expect(await dialog.locator(".ud-quote").nth(1).textContent()).toBe('<img src=x onerror="document.title=1">');
    expect(await dialog.locator("img, b b").count()).toBe(0);
    await snapshot(page, "unlock-docs-review");

    await dialog.getByRole("button", { name: "Approve", exact: true }).click();
    await expect.poll(() => dialog.locator(".ud-msg").textContent()).toBe("$ABC is in the calendar");
    expect(await dialog.locator(".ud-msg").getAttribute("class")).toBe("ud-msg up");
    expect((await tabs(page)).slice(0, 2)).toEqual(["To review 0", "Approved 1"]);
    await dialog.getByRole("button", { name: "Approved 1" }).click();
    expect(await dialog.locator(".ud-coin.ok").getByRole("button", { name: "Undo" }).count()).toBe(1);

    await dialog.getByRole("button", { name: "No docs found 1" }).click();
    await dialog.locator(".ud-page-in").fill("https://tokenomist.ai/xyz");
    await dialog.getByRole("button", { name: "Add page" }).click();
    await expect.poll(() => dialog.locator(".ud-msg").textContent()).toBe("that site is a third-party data provider (its terms do not allow reading it this way); add the project's own page");
    expect(await dialog.locator(".ud-msg").getAttribute("class")).toBe("ud-msg down");
    expect(await tabs(page)).toContain("No docs found 1");
    await snapshot(page, "unlock-docs-refusal");

    finder = { ...finder, running: true, progress: { note: "Reading project sites", done: 4, total: 12, coin: "XYZ" }, coins: [...(finder.coins as unknown[]), coin({ coin: "NEW", stage: "no_links", schedule: null, review_note: "" })] };
    backend.emit("unlock_docs", { changed: true });
    await expect.poll(() => page.locator(".modal .ud-tabs .on").textContent()).toBe("No docs found 2");
    expect(await dialog.locator(".ud-steps .ud-row").first().textContent()).toBe("Reading project sites · 4/12 · $XYZStop");
    await page.close();
    expect(errors).toEqual([]);
  });

  it("shows a failed first read in the alert box and opens nothing", async () => {
    failGet = "unlock documents are not loaded yet";
    const page = await browser.newPage();
    await page.goto(backend.link());
    const alerted = new Promise<string>((resolve) => page.once("dialog", (box) => (resolve(box.message()), void box.dismiss())));
    await page.locator(".ovb-unlocks button.ow-btn", { hasText: "Docs" }).click();
    expect(await alerted).toBe("unlock documents are not loaded yet");
    expect(await page.locator(".modal").count()).toBe(0);
    failGet = "";
    await page.close();
  });

  it("lists 5,000 coins a batch at a time as the list scrolls, their markup as text, with no way to open an address that is not a web page", async () => {
    const coins = Array.from({ length: 5000 }, (_, index) =>
      coin({ coin: `C${index}`, name: `<script>document.title='owned'</script>${index}`, source: "javascript:alert(1)", note: "<b>note</b>", review_note: "" }));
    finder = { running: false, progress: {}, last_find: 0, inbox: 0, folder: "/tmp/docs", coins };
    const { page, errors } = await openDialog();
    const dialog = page.locator(".modal");
    await expect.poll(() => dialog.locator(".ud-coin").count()).toBe(40);
    await dialog.locator(".ud-more").scrollIntoViewIfNeeded();
    await expect.poll(() => dialog.locator(".ud-coin").count()).toBe(80);
    expect((await tabs(page))[0]).toBe("To review 5000");
    expect(await dialog.getByRole("button", { name: "Source ↗" }).count()).toBe(0);
    expect(await dialog.locator(".ud-coin").first().locator(".ud-url").textContent()).toBe("javascript:alert(1)");
    expect(await dialog.locator("script, .ud-coin b b").count()).toBe(0);
    await dialog.getByRole("button", { name: "Skipped 0" }).click();
    await expect.poll(() => dialog.locator(".ud-list").textContent()).toBe("None here.");
    await dialog.getByRole("button", { name: "To review 5000" }).click();
    await expect.poll(() => dialog.locator(".ud-coin").count()).toBe(40);
    expect(await dialog.locator(".ud-coin").last().locator(".ud-row .dim").first().textContent()).toBe("<script>document.title='owned'</script>39");
    expect(await page.title()).not.toBe("owned");
    await snapshot(page, "unlock-docs-hostile");
    await page.close();
    expect(errors).toEqual([]);
  });
});
