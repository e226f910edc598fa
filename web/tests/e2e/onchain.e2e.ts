// On-chain alerts against the scripted back end, for what the real program's fake chains do not make: every
// kind with its exchange names and tiers, a kind of a later back end, alerts on Solana and on a chain outside
// the list, chain text that looks like markup or a script address, and a relabelling of the stored alerts,
// after which the card reads its list again. The real program's alerts are in tests/e2e-real/onchain.e2e.ts.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { defaultState, remoteStateKey } from "../../src/shell/ui_state";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend } from "./fake_backend";

let browser: Browser;
let backend: FakeBackend;

const now = Date.now();
const evm = (digit: string) => `0x${digit.repeat(40)}`;
const tx = (digit: string) => `0x${digit.repeat(64)}`;
const sol = "5Q544fKrFoe6tsEbD7S8EmxGTJYAKtTVhAW5Q5pge4j1";
let serial = 0;
const alert = (kind: string, severity: string, extra: Record<string, unknown> = {}) => ({
  id: `a${++serial}`, ts: now - serial * 60_000, chain: "eth", symbol: "ETHUSDT", usd: 1_000_000 * serial, pct_mcap: 0.1 * serial, pct_vol: serial,
  from: evm("1"), to: evm("2"), from_label: "", to_label: "", from_tier: "", to_tier: "", kind, severity, tx: tx("a"), ...extra,
});
const binanceCold = { to_label: "Binance 14", to_tier: "cold" };
const alerts = [
  alert("deposit", "minor", binanceCold),
  alert("withdrawal", "medium", { from_label: "Exchange: OKEx hot wallet 3", from_tier: "hot" }),
  alert("to_cold", "high", { from_label: "Binance 9", from_tier: "hot", ...binanceCold }),
  alert("to_cold", "medium", { from_label: "Binance 9", from_tier: "hot", to_label: "OKX 2", to_tier: "cold" }),
  alert("to_hot", "minor", { from_label: "Kraken 2", from_tier: "cold", to_label: "Kraken 9", to_tier: "hot" }),
  alert("ex_to_ex", "medium", { from_label: "gate.io 4", to_label: "MEXC.com" }),
  alert("wallet", "minor", { chain: "sol", symbol: "SOLUSDT", from: sol, to: "", tx: "5".repeat(88) }),
  alert("contract", "high", { chain: "base" }),
  alert("mint", "high", { chain: "polygon", from: evm("0") }),
  alert("burn", "medium", { chain: "arb", to: evm("0") }),
  alert("internal", "minor", { from_label: "Crypto.com Exchange 1", to_label: "Crypto.com Exchange 2", from_tier: "hot", to_tier: "hot" }),
  alert("bridge_out", "high", { chain: "zksync", to_label: '<img src=x onerror="document.title=1">', tx: "javascript:document.title=2" }),
];
let stored = alerts;
const evmChains = ["eth", "bsc", "base", "arb", "op", "polygon", "avax", "hyper"];
const settings = {
  eth: true, bsc: true, chains: {}, helius_key: "", alchemy_key: "", min_usd: 100_000, min_pct_mcap: 0.25, min_pct_vol: 2, big_usd: 5_000_000,
  small_usd: 25_000, small_pct_mcap: 0.5, show_internal: true, labels: {}, builtin_labels: { eth: 412, bsc: 96, sol: 37 },
  status: Object.fromEntries([["map", { ok: true, note: "watching tokens: 12 on Ethereum" }], ...evmChains.map((id) => [id, { ok: true, note: "block 1" }])]),
};

beforeAll(async () => {
  browser = await launchChromium();
  backend = await FakeBackend.start(distDir, {
    feeds_board: () => ({ ts: now, connected: true, rows: [] }),
    feeds_history: ({ kind }) => (kind === "onchain" ? stored : []),
    feeds_onchain_get: () => settings,
  });
  const doc = defaultState();
  Object.assign(doc.tabs[0]!, { kind: "overview", name: "Overview", tool: { widgets: { "w:onchain": { type: "onchain", hideKinds: [] } } } });
  backend.kv.set(remoteStateKey, JSON.stringify(doc));
});
afterAll(async () => {
  await browser?.close();
  await backend?.close();
});

describe("on-chain alerts of every kind", () => {
  it("names the exchanges and tiers of each kind, shows an unknown kind and chain as they are, and redraws after a relabelling", async () => {
    const page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(backend.link());
    const card = page.locator(".ovb-onchain");
    await expect.poll(() => card.locator(".oc-card").count()).toBe(alerts.length);
    expect(await card.locator(".oc-kind").allTextContents()).toEqual([
      "TO BINANCE COLD", "FROM OKX HOT", "BINANCE HOT → COLD", "TO OKX COLD", "KRAKEN COLD → HOT", "GATE → MEXC", "WALLET TO WALLET",
      "VIA CONTRACT", "MINT", "BURN", "EXCHANGE INTERNAL", "BRIDGE_OUT",
    ]);
    await expect.poll(() => card.locator(".ow-live").textContent()).toBe("live");
    const last = card.locator(".oc-card").last();
    expect(await last.locator(".oc-path").textContent()).toBe(`0x1111..1111 → ${alerts.at(-1)!.to_label} · zksync`);
    expect(await card.locator("img").count()).toBe(0);
    expect(await card.locator(".oc-card").nth(6).locator(".oc-path").textContent()).toBe("5Q544f..e4j1 → ? · Solana");
    await card.locator(".ovb-more").click();
    const full = page.locator("#toolpage .ov-page .oc-card");
    await expect.poll(() => full.count()).toBe(alerts.length);
    await snapshot(page, "overview-onchain-kinds");
    const title = await page.title();
    await full.last().click();
    expect(await page.title()).toBe(title);
    expect(page.context().pages()).toHaveLength(1);
    await page.locator("#tabbar .tab").first().click();

    stored = alerts.map((row) => (row.kind === "wallet" ? { ...row, kind: "deposit", to: evm("3"), to_label: "Exchange: Desk", to_tier: "cold" } : row));
    backend.emit("feed", { kind: "onchain_relabelled", ev: {} });
    await expect.poll(() => card.locator(".oc-card").nth(6).locator(".oc-kind").textContent()).toBe("TO DESK COLD");
    await page.close();
    expect(errors).toEqual([]);
  });
});
