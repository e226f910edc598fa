// One on-chain transfer as a card: coin and kind, its size against market cap and daily volume, who sent it
// to whom, its severity and market lean. Chain data enters as text, and links only as explorer pages.
import "./onchain.css";
import { coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { openLink, type FeedHost } from "./feed_host";
import { fmtAge, fmtMoney } from "./formats";
import { addressUrl, chainName, shortAddress, txUrl } from "./onchain_chains";
import { badgeText, kindOf } from "./onchain_kinds";
import type { Row } from "./stores";

const text = (value: unknown) => (typeof value === "string" ? value : "");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

function party(host: FeedHost, chain: string, address: string, label: string, tier: string): HTMLElement {
  const title = address + (label ? ` (${label}${tier ? `, ${tier} wallet` : ""})` : "");
  return elem(
    "span",
    {
      class: label ? "oc-addr named" : "oc-addr",
      title,
      onClick: (event: MouseEvent) => {
        event.stopPropagation();
        const url = addressUrl(chain, address);
        if (url) openLink(host, url);
      },
    },
    label || shortAddress(address),
    tier === "hot" || tier === "cold" ? elem("span", { class: `oc-tier ${tier}`, text: tier }) : null,
  );
}

function sizeLine(alert: Row): string {
  const mcap = number(alert.pct_mcap);
  const vol = number(alert.pct_vol);
  return (mcap === undefined ? "" : ` · ${mcap.toFixed(2)}% of mcap`) + (vol === undefined ? "" : ` · ${vol.toFixed(1)}% of daily volume`);
}

export interface AlertCardOptions {
  // the coin panel shows one coin and leaves its link out
  coin?: boolean;
}

export function onchainAlertCard(alert: Row, fresh: boolean, host: FeedHost, { coin = true }: AlertCardOptions = {}): HTMLElement {
  const chain = text(alert.chain);
  const severity = text(alert.severity);
  const kind = kindOf(text(alert.kind));
  const ts = Number(alert.ts);
  const tx = txUrl(chain, text(alert.tx));
  return elem(
    "div",
    { class: `oc-card ow-ev sev-${severity}${fresh ? " fresh" : ""}`, title: "Open the transaction", onClick: () => tx && openLink(host, tx) },
    elem(
      "div",
      { class: "oc-top" },
      coin ? coinLink(text(alert.symbol)) : null,
      elem("span", { class: "sp" }),
      elem("span", { class: "oc-kind", style: { color: kind.color, borderColor: kind.color }, text: badgeText(alert) }),
    ),
    elem("div", { class: "oc-size" }, elem("span", { class: "oc-usd", text: fmtMoney(number(alert.usd)) }), sizeLine(alert)),
    elem(
      "div",
      { class: "oc-path" },
      party(host, chain, text(alert.from), text(alert.from_label), text(alert.from_tier)),
      " → ",
      party(host, chain, text(alert.to), text(alert.to_label), text(alert.to_tier)),
      ` · ${chainName(chain)}`,
    ),
    elem(
      "div",
      { class: "oc-foot" },
      elem("span", { class: "oc-sev", text: severity.toUpperCase() }),
      kind.bias ? elem("span", { class: kind.bias === "bullish" ? "tl-up" : "tl-down", text: `· ${kind.bias.toUpperCase()}` }) : null,
      elem("span", { class: "sp" }),
      elem("span", { class: "dim oc-age", "data-ts": ts, text: fmtAge(ts) }),
    ),
  );
}

export function refreshOnchainAges(root: ParentNode): void {
  for (const age of root.querySelectorAll<HTMLElement>(".oc-age")) age.textContent = fmtAge(Number(age.dataset.ts));
}
