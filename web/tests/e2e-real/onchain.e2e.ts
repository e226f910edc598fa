// On-chain alerts against the real program: the fake exchanges' CoinGecko gives BTC a token contract on
// Ethereum, and their Ethereum nodes put seven scripted transfers of it in every 12-second block (a deposit,
// a withdrawal, hot to cold, exchange to exchange, wallet to wallet, one into a contract and a mint, at minor,
// medium and high sizes). The chart's BTC gets them in its Onchain panel, the Overview card shows them with
// the chains live, the settings dialog saves thresholds and a label that the next alerts carry, and after a
// restart the alerts stored before the label are relabelled and redrawn. Each
// state leaves a screenshot under test-results/e2e, the cards also on the White theme.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { darkPalette, lightPalette, paletteKeys, paletteProperty, type Palette } from "../../src/shell/themes";
import { snapshot } from "../e2e/browser";
import { startKestrune } from "./kestrune";
import { linkUp, pushedEvents, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";

const real = useRealPage("onchain", { trades: 4000, intervalMs: 50, seed: 7 });
const page = () => real.page;
// The watcher maps the tokens about 20 s after the market is seeded and polls Ethereum every 15 s.
const mapped = { timeout: 80_000, interval: 500 };
const desk = "0x2222222222222222222222222222222222222222";
const badges = ["TO BINANCE HOT", "FROM BINANCE COLD", "BINANCE HOT → COLD", "BINANCE → OKX", "WALLET TO WALLET", "VIA CONTRACT", "MINT"];

const shownBadges = async (root: string) => [...new Set(await page().locator(`${root} .oc-kind`).allTextContents())].sort();

// The theme as the page's palette setting writes it: every colour key as a custom property of the root.
const usePalette = (target: Page, palette: Palette) =>
  target.evaluate(
    (entries) => {
      for (const [property, colour] of entries) document.documentElement.style.setProperty(property, colour);
    },
    paletteKeys.map((key) => [paletteProperty(key), palette[key]] as [string, string]),
  );

describe("on-chain alerts against the real program", () => {
  it("lists the chart coin's transfers in its Onchain panel", async () => {
    await page().locator("#actbar button[title='Show Onchain alerts (this coin)']").click();
    const panel = page().locator(".ocp");
    await panel.locator(".oc-card").first().waitFor({ timeout: mapped.timeout });
    await expect.poll(() => shownBadges(".ocp"), mapped).toEqual([...badges].sort());
    expect(await panel.locator(".psub").textContent()).toMatch(/^\$BTC · \d+ alerts · last 30 days$/);
    expect(await panel.locator(".ow-coin").count()).toBe(0);
    await snapshot(page(), "real-onchain-panel");
  });

  it("shows every kind and severity on the Overview card with the chains live, on both themes", async () => {
    await page().locator("#tabbar .tab-add").click();
    await page().locator(".home-card", { hasText: "Overview" }).click();
    const card = page().locator("#toolpage .ovb-onchain");
    await card.locator(".oc-card").first().waitFor({ timeout: soon.timeout });
    await expect.poll(() => card.locator(".ow-live").textContent(), soon).toBe("live");
    await expect.poll(() => shownBadges("#toolpage .ovb-onchain"), soon).toEqual([...badges].sort());
    for (const severity of ["minor", "medium", "high"]) expect(await card.locator(`.oc-card.sev-${severity}`).count()).toBeGreaterThan(0);
    const status = await value<{ status: Record<string, { ok: boolean; note: string }> }>(page(), "feeds_onchain_get");
    expect(status.status.map).toMatchObject({ ok: true, note: "watching tokens: 1 on Ethereum" });
    await card.scrollIntoViewIfNeeded();
    await snapshot(page(), "real-onchain-cards");
    await usePalette(page(), lightPalette);
    await snapshot(page(), "real-onchain-cards-white");
    await usePalette(page(), darkPalette);
  });

  it("saves thresholds and a label in the settings dialog, and the next alerts carry the label", async () => {
    const card = page().locator("#toolpage .ovb-onchain");
    await card.locator(".ow-gear").click();
    await page().locator(".popover button", { hasText: "Onchain settings…" }).click();
    const field = (label: string) => page().locator(".modal .form-row", { hasText: label }).locator("input");
    await expect.poll(() => field("It is worth at least").inputValue(), soon).toBe("100");
    expect(await page().locator(".modal .oc-status-line").first().textContent()).toBe("●Tokens: watching tokens: 1 on Ethereum");
    await field("It is worth at least").fill("150");
    await field("It is worth at least").dispatchEvent("change");
    await page().locator(".modal textarea").fill(`${desk.toUpperCase().replace("0X", "0x")} Desk wallet\nnot an address line`);
    await snapshot(page(), "real-onchain-settings");
    await page().locator(".modal button", { hasText: "Save" }).click();
    await expect.poll(() => value<Record<string, unknown>>(page(), "feeds_onchain_get"), soon).toMatchObject({ min_usd: 150_000, labels: { [desk]: "Desk wallet" } });
    await expect.poll(() => card.locator(".oc-addr.named", { hasText: "Desk wallet" }).count(), mapped).toBeGreaterThan(0);
    const labelled = card.locator(".oc-card", { has: page().locator(".oc-addr.named", { hasText: "Desk wallet" }) }).first();
    expect(await labelled.locator(".oc-addr.named").first().getAttribute("title")).toBe(`${desk} (Desk wallet)`);
    await snapshot(page(), "real-onchain-labelled");
  });

  it("relabels the alerts stored before the label when the program starts again, and the card redraws them", async () => {
    const card = page().locator("#toolpage .ovb-onchain");
    const unlabelled = () => card.locator(".oc-path", { hasText: "0x2222..2222" }).count();
    expect(await unlabelled()).toBeGreaterThan(0);
    // The stored alerts are relabelled once per label-table version: forgetting it has them read again.
    await value(page(), "kv_del", { key: "onchain_labels_ver" });
    const first = real.run!;
    expect(await first.child.stop()).not.toBe("SIGKILL");
    real.run = await startKestrune({ dataDir: real.dir, port: first.port, netOverrides: real.fakes!.netOverrides });
    await expect.poll(() => linkUp(page()), soon).toBe(true);
    // The chart tab's Onchain panel asks for its coin's alerts, which starts the watcher and its relabelling.
    await page().locator("#tabbar .tab").first().click();
    await expect.poll(async () => (await pushedEvents(page(), "feed")).some((event) => (event.payload as { kind?: string })?.kind === "onchain_relabelled"), soon).toBe(true);
    await page().locator("#tabbar .tab").nth(1).click();
    await expect.poll(unlabelled, soon).toBe(0);
    expect(await card.locator(".oc-addr.named", { hasText: "Desk wallet" }).count()).toBeGreaterThan(0);
    await snapshot(page(), "real-onchain-relabelled");
    expect(real.pageErrors).toEqual([]);
  });
});
