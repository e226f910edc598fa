// An on-chain alert for the tests: a medium deposit of ETH into a cold Binance wallet two minutes ago, each
// with an id of its own.
import type { Row } from "./stores";

export const from = "0x1234567890abcdef1234567890abcdef1234abcd";
export const to = "0xabcdef0123456789abcdef0123456789abcd9876";
export const tx = `0x${"ab".repeat(32)}`;
let serial = 0;
export function onchainAlert(extra: Row = {}): Row {
  serial += 1;
  return {
    id: `eth:${tx}:${serial}`, ts: Date.now() - 120_000, chain: "eth", symbol: "ETHUSDT", usd: 2_500_000, pct_mcap: 0.8, pct_vol: 7.25,
    from, to, from_label: "", to_label: "Binance 14", from_tier: "", to_tier: "cold", kind: "deposit", severity: "medium", tx, ...extra,
  };
}

