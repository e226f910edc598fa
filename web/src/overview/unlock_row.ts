// One row of the unlock calendar: coin, when, value, share of supply, recipients and the way to its history.
import { chartLinkMenu, coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { coinIcon } from "./coin_icon";
import { openLink, type FeedHost } from "./feed_host";
import { signClass } from "./formats";
import { fmtRelative, fmtShare, fmtSigned1, fmtTokens, fmtUnlockUsd, shareColour } from "./unlock_formats";
import { recipientGroups, type UnlockItem } from "./unlock_rules";

const shownChips = 3;
const insiderColour = "#f0c05a";

function recipientChips(row: UnlockItem): HTMLElement {
  const groups = recipientGroups(row.allocs);
  const chip = (text: string, title: string, insider: boolean) =>
    elem("span", { class: "ul-chip", title, text, style: insider ? { color: insiderColour, borderColor: insiderColour } : null });
  const chips = groups.slice(0, shownChips).map((group) => {
    const share = row.tokens > 0 ? Math.round((group.tokens / row.tokens) * 100) : 0;
    return chip(group.name, `${group.name}: ${fmtTokens(group.tokens)} ${row.coin} (${share}% of this unlock)`, group.insider);
  });
  const rest = groups.slice(shownChips);
  if (rest.length > 0) chips.push(chip(`+${rest.length}`, rest.map((group) => group.name).join(", "), false));
  return elem(
    "div",
    { class: "ul-cell ul-to" },
    elem("div", { class: "ul-chips" }, ...chips),
    row.insider_pct >= 50 ? elem("div", { class: "dim ul-small", text: `${Math.round(row.insider_pct)}% to team & investors` }) : null,
  );
}

export function unlockRow(host: FeedHost, row: UnlockItem, big: boolean): HTMLElement {
  const name = elem(
    "div",
    { class: "dim ul-small ul-name" },
    elem("span", { text: row.name }),
    row.manual ? elem("span", { class: "ul-badge", title: "Added by you (⊕ Unlock)", text: "yours" }) : null,
    row.docs
      ? elem("span", {
          class: "ul-badge ul-docs",
          title: "Read from the project's own docs and approved by you (Docs). Click: open the source page",
          text: "from docs",
          onClick: (event: MouseEvent) => {
            event.stopPropagation();
            openLink(host, row.url);
          },
        })
      : null,
  );
  const since =
    row.since_pct !== null
      ? elem("div", { class: `ul-small ${signClass(row.since_pct)}`, title: "Price change since the unlock day's open (Binance futures)", text: `${fmtSigned1(row.since_pct)} since` })
      : null;
  const el = elem(
    "div",
    {
      class: big ? "ul-row big" : "ul-row",
      title: row.symbol ? "Click: open the chart" : "Not on Binance futures",
      onClick: () => row.symbol && shellHooks.openChart?.(row.symbol, false),
    },
    elem(
      "div",
      { class: "ul-cell ul-coin" },
      coinIcon(row.slug, row.coin, 30),
      elem("div", null, row.symbol ? coinLink(row.symbol) : elem("span", { class: "ow-coin", text: `$${row.coin}` }), name),
    ),
    elem("div", { class: "ul-cell" }, elem("div", { class: "ul-when", "data-ts": row.ts, text: fmtRelative(row.ts) }), since),
    elem("div", { class: "ul-cell" }, elem("b", { class: "ul-usd", text: fmtUnlockUsd(row.usd) }), elem("div", { class: "dim ul-small", text: `${fmtTokens(row.tokens)} tokens` })),
    elem(
      "div",
      { class: "ul-cell" },
      row.pct_circ === null
        ? elem("b", { class: "ul-share", text: "—" })
        : elem("b", { class: "ul-share", text: fmtShare(row.pct_circ), style: { color: shareColour(row.pct_circ) } }),
      elem("div", { class: "dim ul-small", text: "of circulating" }),
    ),
    recipientChips(row),
    elem("button", {
      class: "ul-past",
      title: `Every ${row.coin} unlock and the price around past ones, in a new tab`,
      text: "Past unlocks →",
      onClick: (event: MouseEvent) => {
        event.stopPropagation();
        shellHooks.openUnlockHistory?.(row.slug, row.coin);
      },
    }),
  );
  if (row.symbol) chartLinkMenu(el, row.symbol);
  return el;
}
