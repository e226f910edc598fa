import { describe, expect, it } from "vitest";
import { addressUrl, chainName, shortAddress, txUrl } from "./onchain_chains";
import { badgeText, exchangeName, kindOf, passesPanel, shownOnCard } from "./onchain_kinds";
import { activeChains, builtinNote, cfgToForm, formToCfg, parseLabels, statusBadge, unreachableText } from "./onchain_settings";

const evm = "0x1234567890abcdef1234567890abcdef1234abcd";
const hash = `0x${"ab".repeat(32)}`;
const solAddress = "5Q544fKrFoe6tsEbD7S8EmxGTJYAKtTVhAW5Q5pge4j1";
const solSignature = "5".repeat(87);

describe("onchain alert texts", () => {
  it.each([
    ["Binance 14", "Binance"],
    ["Exchange: OKEx hot wallet 3", "OKX"],
    ["CEX: Bybit Exchange", "Bybit"],
    ["cex : gate.io #12", "Gate"],
    ["MEXC.com Cold Storage", "MEXC"],
    ["Crypto.com Exchange 2", "Crypto.com"],
    ["Huobi 34", "HTX"],
    ["Kraken", "Kraken"],
    // a lone wallet word is a name, and a label of nothing but a colon keeps itself
    ["Wallet", "Wallet"],
    [":", ":"],
    ["Exchange:", "Exchange:"],
  ])("the label %j names %j", (label, name) => expect(exchangeName(label)).toBe(name));

  const alert = (kind: string, extra: Record<string, unknown> = {}) => ({ kind, from_label: "", to_label: "", from_tier: "", to_tier: "", ...extra });
  it.each([
    ["a deposit to a cold wallet", alert("deposit", { to_label: "Binance 14", to_tier: "cold" }), "TO BINANCE COLD"],
    ["a deposit without a label", alert("deposit"), "TO EXCHANGE"],
    ["a withdrawal from a hot wallet", alert("withdrawal", { from_label: "Exchange: OKEx hot wallet 3", from_tier: "hot" }), "FROM OKX HOT"],
    ["hot to cold inside one exchange", alert("to_cold", { from_label: "Binance 1", to_label: "Binance 14", from_tier: "hot", to_tier: "cold" }), "BINANCE HOT → COLD"],
    ["hot to cold between two exchanges", alert("to_cold", { from_label: "Binance 1", to_label: "OKX 3", from_tier: "hot", to_tier: "cold" }), "TO OKX COLD"],
    ["cold storage from an unlabelled wallet", alert("to_cold", { to_label: "Binance 14", to_tier: "cold" }), "TO BINANCE COLD"],
    ["out of cold storage", alert("to_hot", { from_label: "Kraken 4", to_label: "Kraken 9" }), "KRAKEN COLD → HOT"],
    ["exchange to exchange", alert("ex_to_ex", { from_label: "Binance 1", to_label: "Huobi 10" }), "BINANCE → HTX"],
    ["exchange to exchange with one side unnamed", alert("ex_to_ex", { from_label: "Binance 1" }), "EXCHANGE TO EXCHANGE"],
    ["a mint", alert("mint"), "MINT"],
    ["a kind of a later back end", alert("bridge_out"), "BRIDGE_OUT"],
  ])("%s reads its badge", (_name, row, text) => expect(badgeText(row)).toBe(text));

  it("gives a kind outside the table the default colour and no lean", () => {
    expect(kindOf("bridge_out")).toMatchObject({ badge: "BRIDGE_OUT", color: "#62d2f0", bias: "" });
    expect(kindOf("deposit")).toMatchObject({ color: "#f0646e", bias: "bearish" });
  });
});

describe("onchain links", () => {
  it.each([
    ["eth", evm, `https://etherscan.io/address/${evm}`],
    ["sol", solAddress, `https://solscan.io/account/${solAddress}`],
    ["mystery", evm, `https://etherscan.io/address/${evm}`],
    ["eth", "0x1234", undefined],
    ["eth", `${evm.slice(0, -1)}/`, undefined],
    ["eth", `${evm}?x`, undefined],
    ["sol", "0OIl".repeat(9), undefined],
    ["eth", solAddress, undefined],
  ])("an address on %s: %s", (chain, address, url) => expect(addressUrl(chain, address)).toBe(url));

  it.each([
    ["bsc", hash, `https://bscscan.com/tx/${hash}`],
    ["sol", solSignature, `https://solscan.io/tx/${solSignature}`],
    ["eth", "javascript:alert(1)", undefined],
    ["eth", `${hash}/../x`, undefined],
    ["eth", "", undefined],
    ["sol", hash, undefined],
  ])("a transaction on %s: %s", (chain, tx, url) => expect(txUrl(chain, tx)).toBe(url));

  it("shortens an address and names chains, an unknown one by its id", () => {
    expect([shortAddress(evm), shortAddress("")]).toEqual(["0x1234..abcd", "?"]);
    expect([chainName("op"), chainName("hyper"), chainName("zk")]).toEqual(["Optimism", "HyperEVM", "zk"]);
  });
});

describe("onchain filters", () => {
  const record = { chain: "all", minSev: "minor", hideKinds: ["contract"] };
  it.each([
    ["a high contract alert despite the hidden kind", { kind: "contract", severity: "high", chain: "eth" }, record, true],
    ["a medium contract alert", { kind: "contract", severity: "medium", chain: "eth" }, record, false],
    ["a minor alert under Medium+", { kind: "deposit", severity: "minor", chain: "eth" }, { ...record, minSev: "medium" }, false],
    ["a medium alert under Medium+", { kind: "deposit", severity: "medium", chain: "eth" }, { ...record, minSev: "medium" }, true],
    ["another chain's alert", { kind: "deposit", severity: "high", chain: "bsc" }, { ...record, chain: "eth" }, false],
    ["an alert of unknown severity under Any size", { kind: "deposit", severity: "huge", chain: "eth" }, record, true],
  ])("the card shows %s: %s", (_name, alert, filter, shown) => expect(shownOnCard(alert, filter)).toBe(shown));

  it.each([
    [{ kind: "contract", severity: "high" }, "minor", false, true],
    [{ kind: "contract", severity: "medium" }, "minor", false, false],
    [{ kind: "contract", severity: "medium" }, "minor", true, true],
    [{ kind: "deposit", severity: "minor" }, "medium", false, false],
    [{ kind: "wallet", severity: "high" }, "high", false, true],
  ])("the panel passes %j at %s with Contracts %s: %s", (alert, minSev, contracts, passes) => expect(passesPanel(alert, minSev, contracts)).toBe(passes));
});

describe("onchain settings", () => {
  const ok = (ids: string[]) => Object.fromEntries(ids.map((id) => [id, { ok: true, note: "block 1" }]));
  const failed = (ids: string[]) =>
    Object.fromEntries(ids.map((id) => [id, { ok: false, note: "ethereum_publicnode: Could not resolve host: ethereum-rpc.publicnode.com" }]));
  const evmChains = ["eth", "bsc", "base", "arb", "op", "polygon", "avax", "hyper"];
  it.each([
    ["eight ok chains without a Solana key", { status: ok(evmChains) }, "live", true],
    ["three of nine with a key", { alchemy_key: "****wxyz", status: ok(["eth", "bsc", "sol"]) }, "3/9 chains", false],
    ["every chain switched off", { eth: false, bsc: false, chains: Object.fromEntries(evmChains.map((id) => [id, false])), status: ok(evmChains) }, "connecting", false],
    ["a chain off only by a false switch", { chains: { base: false, arb: 0 }, status: ok(evmChains.filter((id) => id !== "base")) }, "live", true],
    ["no status yet", {}, "connecting", false],
    ["every chain failed its round", { status: failed(evmChains) }, "unreachable", false],
    ["one chain still to try", { status: failed(evmChains.slice(1)) }, "connecting", false],
  ])("the badge of %s", (_name, cfg, text, live) => expect(statusBadge(cfg)).toEqual({ text, live }));

  it.each([
    ["every chain failed its round", { status: failed(evmChains) },
      "No chain node reachable (8 of 8 chains failed: ethereum_publicnode: Could not resolve host: ethereum-rpc.publicnode.com)"],
    ["one chain still to try", { status: failed(evmChains.slice(1)) }, null],
    ["one chain reached", { status: { ...failed(evmChains), bsc: { ok: true, note: "block 1" } } }, null],
    ["every chain switched off", { eth: false, bsc: false, chains: Object.fromEntries(evmChains.map((id) => [id, false])), status: failed(evmChains) }, null],
    ["the token map failed before any chain tried", { status: { map: { ok: false, note: "CoinGecko coin list unavailable (HTTP 503), retrying" } } },
      "No tokens to watch (CoinGecko coin list unavailable (HTTP 503), retrying)"],
    ["the token map still loading", { status: { map: { ok: false, note: "loading the CoinGecko coin list" } } }, null],
    ["the token map failed after the chains failed", { status: { ...failed(evmChains), map: { ok: false, note: "CoinGecko did not answer, retrying" } } },
      "No chain node reachable (8 of 8 chains failed: ethereum_publicnode: Could not resolve host: ethereum-rpc.publicnode.com)"],
  ])("the unreachable text when %s", (_name, cfg, text) => expect(unreachableText(cfg)).toBe(text));

  it("leaves Solana out of the active chains until a key is set", () => {
    expect(activeChains({})).not.toContain("sol");
    expect(activeChains({ helius_key: "****1234" })).toContain("sol");
  });

  it("shows the money fields in thousands and millions, with defaults for the small-cap rule, and sends them back", () => {
    const form = cfgToForm({ min_usd: 250_000, big_usd: 5_000_000, min_pct_mcap: 0.25, min_pct_vol: 2, chains: { sol: false } });
    expect(form).toMatchObject({ min_usd: 250, big_usd: 5, small_usd: 25, small_pct_mcap: 0.5, ch_eth: true, ch_sol: false, show_internal: false });
    const sent = formToCfg({ ...form, min_usd: 0.3, big_usd: "", small_usd: "x" }, { alchemy: " ****abcd ", helius: "" }, {});
    expect(sent).toMatchObject({ min_usd: 300, big_usd: 0, small_usd: 0, small_pct_mcap: 0.5, eth: true, bsc: true, alchemy_key: "****abcd", helius_key: "" });
    expect(sent.chains).toEqual({ eth: true, bsc: true, sol: false, base: true, arb: true, op: true, polygon: true, avax: true, hyper: true });
  });

  it("keeps label lines of an address and a name, the EVM address in lower case", () => {
    const text = [
      `  ${evm.toUpperCase().replace("0X", "0x")}   My whale  `,
      `${solAddress} Exchange: some Solana deposit wallet`,
      "not-an-address Someone",
      `${evm}`,
      "",
      `0x${"1".repeat(39)} Too short`,
    ].join("\n");
    expect(parseLabels(text)).toEqual({ [evm]: "My whale", [solAddress]: "Exchange: some Solana deposit wallet" });
  });

  it("names the built-in wallet counts, 0 for a chain it lacks", () => {
    expect(builtinNote({ builtin_labels: { eth: 412, sol: 37 } })).toContain("Built in: 412 exchange wallets on Ethereum");
    expect(builtinNote({ builtin_labels: { eth: 412, sol: 37 } })).toContain(", 0 on BNB Chain, 37 on Solana");
  });
});
