// What an on-chain alert's kind says: its badge, its Show label, its colour and its market lean, and the
// badge text that names the exchanges of a transfer.
import type { Row } from "./stores";

export interface OnchainKind {
  kind: string;
  badge: string;
  label: string;
  // a CSS colour; the dim text colour where the kind says nothing of the market
  color: string;
  bias: "bullish" | "bearish" | "";
}

const dim = "var(--dim)";
export const unknownKindColor = "#62d2f0";

export const onchainKinds: readonly OnchainKind[] = [
  { kind: "wallet", badge: "WALLET TO WALLET", label: "Wallet to wallet", color: "#62d2f0", bias: "" },
  { kind: "deposit", badge: "TO EXCHANGE", label: "To exchange (deposits)", color: "#f0646e", bias: "bearish" },
  { kind: "withdrawal", badge: "FROM EXCHANGE", label: "From exchange (withdrawals)", color: "#5ee39a", bias: "bullish" },
  { kind: "to_cold", badge: "TO COLD STORAGE", label: "Into cold storage (hot → cold)", color: "#f5c451", bias: "bullish" },
  { kind: "to_hot", badge: "COLD → HOT", label: "Out of cold storage (cold → hot)", color: "#f08a4b", bias: "bearish" },
  { kind: "ex_to_ex", badge: "EXCHANGE TO EXCHANGE", label: "Exchange to another exchange", color: dim, bias: "" },
  { kind: "contract", badge: "VIA CONTRACT", label: "Via a contract (DEX, bridge, multisig…); HIGH ones always show", color: dim, bias: "" },
  { kind: "mint", badge: "MINT", label: "Mints", color: "#f0646e", bias: "" },
  { kind: "burn", badge: "BURN", label: "Burns", color: "#5ee39a", bias: "" },
  { kind: "internal", badge: "EXCHANGE INTERNAL", label: "Shuffles inside one exchange", color: dim, bias: "" },
];

export function kindOf(kind: string): OnchainKind {
  return onchainKinds.find((entry) => entry.kind === kind) ?? { kind, badge: kind.toUpperCase(), label: kind, color: unknownKindColor, bias: "" };
}

export const severities = ["minor", "medium", "high"] as const;

// An unknown severity ranks with the lowest.
export const severityRank = (severity: unknown): number => Math.max(0, severities.indexOf(severity as (typeof severities)[number]));

// Wallet labels name exchanges by older names and web-domain forms; the back end's label table uses these.
const exchangeAliases: Record<string, string> = {
  huobi: "HTX",
  okex: "OKX",
  "bybit exchange": "Bybit",
  "gate.io": "Gate",
  "mexc.com": "MEXC",
  "crypto.com exchange": "Crypto.com",
};

const walletWord = /^(#\d+|\d+|hot|cold|wallet|storage)$/i;

// "Exchange: OKEx hot wallet 3" → "OKX", "Binance 14" → "Binance".
export function exchangeName(label: string): string {
  let parts = label.split(":").map((part) => part.trim());
  if (parts.length >= 2 && /^(exchange|cex)$/i.test(parts[0]!)) parts = parts.slice(1);
  const words = (parts[0] || label).split(/\s+/).filter(Boolean);
  while (words.length > 1 && walletWord.test(words[words.length - 1]!)) words.pop();
  const name = words.join(" ") || label;
  return exchangeAliases[name.toLowerCase()] ?? name;
}

const tierMark = (tier: unknown) => (tier === "hot" ? " HOT" : tier === "cold" ? " COLD" : "");

export function badgeText(alert: Row): string {
  const from = alert.from_label ? exchangeName(String(alert.from_label)).toUpperCase() : "";
  const to = alert.to_label ? exchangeName(String(alert.to_label)).toUpperCase() : "";
  const kind = String(alert.kind ?? "");
  if (kind === "deposit" && to) return `TO ${to}${tierMark(alert.to_tier)}`;
  if (kind === "withdrawal" && from) return `FROM ${from}${tierMark(alert.from_tier)}`;
  if (kind === "to_cold" && to) return alert.from_tier === "hot" && from === to ? `${to} HOT → COLD` : `TO ${to} COLD`;
  if (kind === "to_hot" && to) return `${to} COLD → HOT`;
  if (kind === "ex_to_ex" && from && to) return `${from} → ${to}`;
  return kindOf(kind).badge;
}

const alwaysShown = (alert: Row) => alert.kind === "contract" && alert.severity === "high";

// The Overview card's filter: chain, lowest severity and hidden kinds, a high contract alert never hidden.
export function shownOnCard(alert: Row, filter: { chain: string; minSev: string; hideKinds: string[] }): boolean {
  const byChain = filter.chain === "all" || filter.chain === alert.chain;
  const byKind = !filter.hideKinds.includes(String(alert.kind)) || alwaysShown(alert);
  return byChain && severityRank(alert.severity) >= severityRank(filter.minSev) && byKind;
}

// The coin panel's filter: lowest severity, and contract alerts below high only with Contracts on.
export function passesPanel(alert: Row, minSev: string, contracts: boolean): boolean {
  const byKind = contracts || alert.kind !== "contract" || alwaysShown(alert);
  return severityRank(alert.severity) >= severityRank(minSev) && byKind;
}
