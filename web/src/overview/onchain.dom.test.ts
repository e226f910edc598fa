// @vitest-environment happy-dom
// The on-chain alert card, the Overview's "Onchain alerts" card and the watcher's settings dialog against a
// fake feed host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildCard } from "./card_factory";
import type { WidgetRecord } from "./catalogue";
import { fakeHost } from "./fake_host.testing";
import { onchainAlertCard } from "./onchain_card";
import { createFeedStores, type Row } from "./stores";
import { onchainAlert, from, to, tx } from "./onchain_fixture.testing";

const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const click = (el: Element | null | undefined) => (el as HTMLElement).click();
const button = (label: string, root: ParentNode = document) => [...root.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLElement;

function setup(answers: Parameters<typeof fakeHost>[0] = {}) {
  const fake = fakeHost({ feeds_history: () => [], ...answers });
  const stores = createFeedStores(fake.host);
  const save = vi.fn();
  const card = (record: WidgetRecord) => {
    const built = buildCard(record, save, { host: fake.host, stores });
    document.body.append(built.el);
    return built;
  };
  return { ...fake, stores, save, card };
}

let opened: string[];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(Date.UTC(2026, 11, 19, 12, 0));
  document.body.innerHTML = '<div id="modal-root"></div><div id="toast-root"></div>';
  opened = [];
  vi.spyOn(window, "open").mockImplementation((url) => (opened.push(String(url)), null));
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("onchain alert card", () => {
  it("says what moved, how big, from whom to whom, how severe and which way it leans", () => {
    const el = onchainAlertCard(onchainAlert(), true, fakeHost().host);
    expect(el.className).toBe("oc-card ow-ev sev-medium fresh");
    expect(texts(el, ".ow-coin")).toEqual(["$ETH"]);
    expect(el.querySelector(".oc-kind")?.textContent).toBe("TO BINANCE COLD");
    expect(el.querySelector(".oc-size")?.textContent).toBe("$2.50M · 0.80% of mcap · 7.3% of daily volume");
    expect(el.querySelector(".oc-path")?.textContent).toBe("0x1234..abcd → Binance 14cold · Ethereum");
    expect((el.querySelectorAll(".oc-addr")[1] as HTMLElement).title).toBe(`${to} (Binance 14, cold wallet)`);
    expect(el.querySelector(".oc-foot")?.textContent).toBe("MEDIUM· BEARISH2m ago");
  });

  it("shows a kind outside the table in capitals and the default colour, and no address as ?", () => {
    const el = onchainAlertCard(onchainAlert({ kind: "bridge_out", to: "", to_label: "", to_tier: "", pct_mcap: null, pct_vol: null }), false, fakeHost().host, { coin: false });
    const badge = el.querySelector(".oc-kind") as HTMLElement;
    expect(badge.textContent).toBe("BRIDGE_OUT");
    expect(badge.style.color).toMatch(/62d2f0|98, 210, 240/i);
    expect(el.querySelector(".oc-size")?.textContent).toBe("$2.50M");
    expect(el.querySelector(".oc-path")?.textContent).toBe("0x1234..abcd → ? · Ethereum");
    expect(el.querySelector(".ow-coin")).toBeNull();
    expect(el.querySelector(".oc-foot")?.textContent).toBe("MEDIUM2m ago");
  });

  it("opens an address's explorer page from the address and the transaction from the card", () => {
    const el = onchainAlertCard(onchainAlert({ chain: "bsc" }), false, fakeHost().host);
    document.body.append(el);
    click(el.querySelector(".oc-addr"));
    expect(opened).toEqual([`https://bscscan.com/address/${from}`]);
    click(el);
    expect(opened.at(-1)).toBe(`https://bscscan.com/tx/${tx}`);
    expect(opened).toHaveLength(2);
  });

  it("links nothing from chain text of another form, and puts markup in as text", () => {
    const markup = '<img src=x onerror="alert(1)">';
    const el = onchainAlertCard(onchainAlert({ tx: "javascript:alert(1)", from: `${from.slice(0, -1)}/`, to: `${to}?x=1`, to_label: markup }), false, fakeHost().host);
    document.body.append(el);
    for (const target of [el, ...el.querySelectorAll(".oc-addr")]) click(target);
    expect(opened).toEqual([]);
    expect(el.querySelector("img")).toBeNull();
    expect(el.querySelector(".oc-addr.named")?.textContent).toBe(`${markup}cold`);
  });
});

describe("onchain alerts card", () => {
  // One second apart, newest first, so the store's order by time is this order whatever the clock does.
  const alerts = [
    { kind: "contract", severity: "high", usd: 9e6 },
    { kind: "contract", severity: "medium" },
    { kind: "wallet", severity: "minor", chain: "bsc", to_label: "", to_tier: "" },
    { kind: "deposit", severity: "medium" },
  ].map((extra, index) => onchainAlert({ ...extra, ts: Date.now() - 120_000 - index * 1000 }));

  it("filters by size, chain and kind, a high contract alert showing with contracts hidden", async () => {
    const { card, save } = setup({ feeds_history: () => alerts });
    const record: WidgetRecord = { type: "onchain" };
    const built = card(record);
    await settle();
    expect(record).toMatchObject({ chain: "all", minSev: "minor", hideKinds: ["contract"] });
    expect(texts(built.el, ".oc-kind")).toEqual(["VIA CONTRACT", "WALLET TO WALLET", "TO BINANCE COLD"]);

    click(button("Medium+", built.el));
    expect(record.minSev).toBe("medium");
    expect(texts(built.el, ".oc-kind")).toEqual(["VIA CONTRACT", "TO BINANCE COLD"]);
    const chain = built.el.querySelector("select") as HTMLSelectElement;
    expect(chain.title).toBe("Chain");
    chain.value = "bsc";
    chain.dispatchEvent(new Event("change"));
    expect(built.el.querySelector(".ow-empty")?.textContent).toBe("Nothing matches the filters");

    chain.value = "all";
    chain.dispatchEvent(new Event("change"));
    click(built.el.querySelector(".ow-gear"));
    const boxes = [...document.querySelectorAll<HTMLInputElement>(".popover input[type=checkbox]")];
    expect(texts(document, ".popover .on-check span")[0]).toBe("Wallet to wallet");
    expect(boxes.map((box) => box.checked)).toEqual([true, true, true, true, true, true, false, true, true, true]);
    boxes[6]!.checked = true;
    boxes[6]!.dispatchEvent(new Event("change"));
    boxes[1]!.checked = false;
    boxes[1]!.dispatchEvent(new Event("change"));
    expect(record.hideKinds).toEqual(["deposit"]);
    expect(texts(built.el, ".oc-kind")).toEqual(["VIA CONTRACT", "VIA CONTRACT"]);
    expect(save).toHaveBeenCalledTimes(5);
  });

  it("puts a fresh alert on top, and says it is watching while the store holds none", async () => {
    const { card, push } = setup();
    const built = card({ type: "onchain" });
    await settle();
    expect(built.el.querySelector(".ow-empty")?.textContent).toBe(
      "Watching the chains. Big transfers show up here as they happen (thresholds and chains: ⚙ → Onchain settings).",
    );
    push("feed", { kind: "onchain", ev: onchainAlert({ kind: "withdrawal", from_label: "Exchange: OKEx hot wallet 3", from_tier: "hot" }) });
    push("feed", { kind: "onchain", ev: onchainAlert({ kind: "mint" }) });
    expect(texts(built.el, ".oc-kind")).toEqual(["MINT", "FROM OKX HOT"]);
    expect(built.el.querySelector(".oc-card")?.classList.contains("fresh")).toBe(true);
  });

  const evmChains = ["eth", "bsc", "base", "arb", "op", "polygon", "avax", "hyper"];
  const okStatus = (ids: string[]) => Object.fromEntries([...ids.map((id) => [id, { ok: true, note: "" }]), ["sol", { ok: false, note: "needs a key" }]]);

  it("reads the status badge every 5 s until live, then every 30 s, and keeps it through a failed read", async () => {
    let cfg: Row = { status: okStatus(evmChains.slice(0, 3)), alchemy_key: "****abcd" };
    let fail = false;
    const { card, called } = setup({
      feeds_onchain_get: () => {
        if (fail) throw "busy";
        return cfg;
      },
    });
    const built = card({ type: "onchain" });
    const badge = () => [built.el.querySelector(".ow-live")?.textContent, built.el.querySelector(".ow-live")?.classList.contains("on")];
    await settle();
    expect(badge()).toEqual(["3/9 chains", false]);
    fail = true;
    await vi.advanceTimersByTimeAsync(5000);
    expect(badge()).toEqual(["3/9 chains", false]);
    fail = false;
    cfg = { status: okStatus(evmChains) };
    await vi.advanceTimersByTimeAsync(5000);
    expect(badge()).toEqual(["live", true]);
    const reads = called("feeds_onchain_get").length;
    expect(reads).toBe(3);
    await vi.advanceTimersByTimeAsync(5000 * 3);
    expect(called("feeds_onchain_get")).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(5000);
    expect(called("feeds_onchain_get")).toHaveLength(4);
    built.destroy();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(called("feeds_onchain_get")).toHaveLength(4);
  });
});

describe("onchain settings dialog", () => {
  const stored = {
    eth: true, bsc: false, chains: { sol: true, base: false }, helius_key: "", alchemy_key: "****wxyz", min_usd: 250_000, min_pct_mcap: 0.25,
    min_pct_vol: 2, big_usd: 5_000_000, show_internal: false, labels: { [from]: "My whale" }, builtin_labels: { eth: 412, bsc: 96 },
    status: { map: { ok: true, note: "watching tokens: 2 on Ethereum" }, eth: { ok: true, note: "block 9" } },
  };

  async function openDialog(set: (args: Record<string, unknown>) => unknown = () => ({})) {
    const fake = setup({ feeds_history: () => [], feeds_onchain_get: () => stored, feeds_onchain_set: set });
    fake.card({ type: "onchain" });
    await settle();
    click(document.querySelector(".ow-gear"));
    click(button("Onchain settings…"));
    await settle();
    const field = (label: string) => [...document.querySelectorAll(".modal .form-row")].find((row) => row.textContent?.startsWith(label))!.querySelector("input")!;
    const keys = [...document.querySelectorAll<HTMLInputElement>(".modal input[type=password]")];
    const labels = document.querySelector<HTMLTextAreaElement>(".modal textarea")!;
    return { ...fake, field, keys, labels };
  }

  it("shows the settings in the form's units with the status and the built-in counts", async () => {
    const { field, keys, labels } = await openDialog();
    expect(document.querySelector(".modal-head")?.textContent).toBe("Onchain alerts");
    expect(texts(document, ".modal .oc-status-line")).toEqual([
      "●Tokens: watching tokens: 2 on Ethereum", "●Ethereum: block 9", "●BNB Chain: waiting", "●Solana: waiting", "●Base: waiting",
      "●Arbitrum: waiting", "●Optimism: waiting", "●Polygon: waiting", "●Avalanche: waiting", "●HyperEVM: waiting",
    ]);
    expect([field("It is worth at least").value, field("Always report").value, field("… and worth at least").value, field("Small caps").value]).toEqual(["250", "5", "25", "0.5"]);
    const chains = [...document.querySelectorAll<HTMLInputElement>(".modal .oc-chains input")].map((box) => box.checked);
    expect(chains).toEqual([true, false, true, false, true, true, true, true, true]);
    expect(texts(document, ".modal .oc-chains span")[2]).toBe("Solana (needs a key below)");
    expect(keys.map((key) => key.value)).toEqual(["****wxyz", ""]);
    expect(labels.value).toBe(`${from} My whale`);
    expect(labels.placeholder).toBe("0xabc…123 My whale\n5Q544f…e4j1 Exchange: some Solana deposit wallet");
    expect(document.querySelector(".modal")?.textContent).toContain("Built in: 412 exchange wallets on Ethereum");
    expect(document.querySelector(".modal")?.textContent).toContain(", 96 on BNB Chain, 0 on Solana (from Dune's");
  });

  it("sends thresholds back in USD, the mask of a kept key, an emptied key and the label lines that read", async () => {
    const { field, keys, labels, called } = await openDialog();
    field("It is worth at least").value = "300";
    field("It is worth at least").dispatchEvent(new Event("change"));
    field("… or at least this % of 24h volume").value = "";
    const sol = "5Q544fKrFoe6tsEbD7S8EmxGTJYAKtTVhAW5Q5pge4j1";
    labels.value = [`0xABCDEF0123456789ABCDEF0123456789ABCD9876 Desk`, `${sol} Exchange: some Solana deposit wallet`, "whale"].join("\n");
    keys[1]!.value = "  new-helius-key ";
    click(button("Save"));
    await settle();
    expect(document.querySelector(".modal")).toBeNull();
    const sent = called("feeds_onchain_set")[0]!.args.cfg as Row;
    expect(sent).toMatchObject({ min_usd: 300_000, min_pct_vol: 0, big_usd: 5_000_000, small_usd: 25_000, small_pct_mcap: 0.5, eth: true, bsc: false });
    expect(sent).toMatchObject({ alchemy_key: "****wxyz", helius_key: "new-helius-key" });
    expect(sent.labels).toEqual({ [to]: "Desk", [sol]: "Exchange: some Solana deposit wallet" });
    expect(sent.chains).toMatchObject({ sol: true, base: false, bsc: false });
  });

  it("shows a failed save in the alert box, and the keys never reach the log", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { keys, calls } = await openDialog(() => {
      throw "labels: invalid type";
    });
    keys[0]!.value = "secret-alchemy-key";
    click(button("Save"));
    await settle();
    expect(alert).toHaveBeenCalledWith("labels: invalid type");
    expect(calls.map((call) => call.cmd)).not.toContain("log_js");
  });

  it("stays closed when the settings cannot be read", async () => {
    const fake = setup({ feeds_onchain_get: () => Promise.reject("busy") });
    fake.card({ type: "onchain" });
    await settle();
    click(document.querySelector(".ow-gear"));
    click(button("Onchain settings…"));
    await settle();
    expect(document.querySelector(".modal")).toBeNull();
    expect(document.querySelector(".popover")).toBeNull();
  });
});
