// The on-chain watcher's settings as the page reads and edits them: which chains run, the status badge they
// give, the form's units (thousands and millions of USD) and the user's address labels as lines of text.
import { isEvmAddress, isSolanaAddress, onchainChains } from "./onchain_chains";
import type { Row } from "./stores";

export type OnchainCfg = Row;

interface SourceStatus {
  ok?: boolean;
  note?: string;
}

const statusOf = (cfg: OnchainCfg) => (cfg.status ?? {}) as Record<string, SourceStatus | undefined>;

// eth and bsc by their own switches, the others by `chains`; a chain is off only when its switch is false.
export function chainSwitchOn(cfg: OnchainCfg, id: string): boolean {
  if (id === "eth" || id === "bsc") return cfg[id] !== false;
  const chains = (cfg.chains ?? {}) as Record<string, unknown>;
  return chains[id] !== false;
}

const hasKey = (cfg: OnchainCfg) => Boolean(cfg.helius_key) || Boolean(cfg.alchemy_key);

// Solana reads nothing without a key, so it does not count until one is set.
export function activeChains(cfg: OnchainCfg): string[] {
  return onchainChains.map((chain) => chain.id).filter((id) => chainSwitchOn(cfg, id) && (id !== "sol" || hasKey(cfg)));
}

export function statusBadge(cfg: OnchainCfg): { text: string; live: boolean } {
  const active = activeChains(cfg);
  const ok = active.filter((id) => statusOf(cfg)[id]?.ok === true).length;
  if (active.length > 0 && ok === active.length) return { text: "live", live: true };
  if (unreachableText(cfg)) return { text: "unreachable", live: false };
  return { text: ok > 0 ? `${ok}/${active.length} chains` : "connecting", live: false };
}

// The token map's notes of a failed round end so; its notes while it loads do not.
const mapFailed = (entry: SourceStatus | undefined) => entry?.ok === false && (entry.note ?? "").endsWith(", retrying");

// Once every chain switched on has ended a round and none reached a node, what the card says in place of
// watching: how many failed and the first one's cause. Without a token map the chains have nothing to ask
// their nodes and never report, so a failed map says so instead. Null while any works or has not tried yet.
export function unreachableText(cfg: OnchainCfg): string | null {
  const active = activeChains(cfg);
  const reports = active.map((id) => statusOf(cfg)[id]);
  const map = statusOf(cfg).map;
  if (active.length > 0 && reports.every((entry) => !entry) && mapFailed(map)) return `No tokens to watch (${map!.note})`;
  if (active.length === 0 || reports.some((entry) => !entry || entry.ok)) return null;
  const cause = reports.find((entry) => entry?.note)?.note;
  return `No chain node reachable (${active.length} of ${active.length} chains failed${cause ? `: ${cause}` : ""})`;
}

// "Tokens" for the token map, then each chain by name.
export function statusLines(cfg: OnchainCfg): Array<{ name: string; ok: boolean; note: string }> {
  const sources = [{ id: "map", name: "Tokens" }, ...onchainChains];
  return sources.map(({ id, name }) => {
    const entry = statusOf(cfg)[id];
    return { name, ok: entry?.ok === true, note: entry?.note || "waiting" };
  });
}

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
// Kept to six decimals, so 0.3 × 1,000,000 goes back as 300000.
const scaled = (value: number, factor: number) => Math.round(value * factor * 1e6) / 1e6;

export function cfgToForm(cfg: OnchainCfg): Row {
  const form: Row = {
    min_usd: scaled(numberOr(cfg.min_usd, 0), 1e-3),
    min_pct_mcap: numberOr(cfg.min_pct_mcap, 0),
    min_pct_vol: numberOr(cfg.min_pct_vol, 0),
    small_pct_mcap: numberOr(cfg.small_pct_mcap, 0.5),
    small_usd: scaled(numberOr(cfg.small_usd, 25_000), 1e-3),
    big_usd: scaled(numberOr(cfg.big_usd, 0), 1e-6),
    show_internal: cfg.show_internal === true,
  };
  for (const chain of onchainChains) form[`ch_${chain.id}`] = chainSwitchOn(cfg, chain.id);
  return form;
}

const orZero = (value: unknown) => {
  const number = typeof value === "number" ? value : Number.parseFloat(String(value ?? ""));
  return Number.isFinite(number) ? number : 0;
};

export function formToCfg(form: Row, keys: { alchemy: string; helius: string }, labels: Record<string, string>): Row {
  const chains: Record<string, boolean> = {};
  for (const chain of onchainChains) chains[chain.id] = Boolean(form[`ch_${chain.id}`]);
  return {
    eth: chains.eth,
    bsc: chains.bsc,
    chains,
    alchemy_key: keys.alchemy.trim(),
    helius_key: keys.helius.trim(),
    min_usd: scaled(orZero(form.min_usd), 1e3),
    min_pct_mcap: orZero(form.min_pct_mcap),
    min_pct_vol: orZero(form.min_pct_vol),
    big_usd: scaled(orZero(form.big_usd), 1e6),
    small_usd: scaled(orZero(form.small_usd), 1e3),
    small_pct_mcap: orZero(form.small_pct_mcap),
    show_internal: Boolean(form.show_internal),
    labels,
  };
}

export function labelsToText(labels: unknown): string {
  const entries = Object.entries((labels ?? {}) as Record<string, unknown>);
  return entries.map(([address, name]) => `${address} ${String(name)}`).join("\n");
}

// One "address name" a line; an EVM address is stored in lower case, a Solana one as written. Other lines go.
export function parseLabels(text: string): Record<string, string> {
  const labels: Record<string, string> = {};
  for (const line of text.split("\n")) {
    const match = /^(\S+)\s+(.+)$/.exec(line.trim());
    if (!match) continue;
    const [, address, name] = match as unknown as [string, string, string];
    if (isEvmAddress(address)) labels[address.toLowerCase()] = name.trim();
    else if (isSolanaAddress(address)) labels[address] = name.trim();
  }
  return labels;
}

export function builtinNote(cfg: OnchainCfg): string {
  const counts = (cfg.builtin_labels ?? {}) as Record<string, unknown>;
  const count = (chain: string) => numberOr(counts[chain], 0);
  return (
    `One per line: address, space, name. Built in: ${count("eth")} exchange wallets on Ethereum (also used on the other EVM chains, ` +
    `where exchange wallets have the same address), ${count("bsc")} on BNB Chain, ${count("sol")} on Solana (from Dune's open ` +
    "exchange-address list). Whether an exchange wallet is hot or cold is read from how much it sends (hot wallets pay out " +
    'withdrawals all day, cold ones rarely move). A name with "hot" or "cold" in it (e.g. "Bybit cold 2") sets it yourself; ' +
    'a name starting with "Exchange" or "CEX" counts as an exchange too.'
  );
}
