// One coin's unlock page: the lead, its upcoming and past unlocks, the price around past ones and the market
// around them. The market card fills in when its own answer comes.
import { elem, type Child } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { coinIcon } from "./coin_icon";
import { openLink, type FeedHost } from "./feed_host";
import { pastUnlockChart, readPaths } from "./past_unlock_chart";
import { fmtCalendarDate, fmtShare, fmtTokens, fmtUnlockUsd, shareColour } from "./unlock_formats";
import { insiderSentence, leadRecipients, recipientNames } from "./unlock_coin_rules";
import type { UnlockAlloc } from "./unlock_rules";
import { openYourUnlocks } from "./your_unlocks";

export interface CoinUnlock {
  ts: number;
  tokens: number;
  usd: number | null;
  value_then: number | null;
  pct_circ: number | null;
  insider_pct: number;
  allocs: UnlockAlloc[];
}

const finite = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

function readUnlocks(raw: unknown): CoinUnlock[] {
  if (!Array.isArray(raw)) return [];
  return raw.map((row: Record<string, unknown>) => ({
    ts: Number(row.ts) || 0,
    tokens: Number(row.tokens) || 0,
    usd: finite(row.usd),
    value_then: finite(row.value_then),
    pct_circ: finite(row.pct_circ),
    insider_pct: Number(row.insider_pct) || 0,
    allocs: Array.isArray(row.allocs) ? (row.allocs as UnlockAlloc[]) : [],
  }));
}

export function readCoinView(raw: unknown) {
  const view = (raw ?? {}) as Record<string, unknown>;
  const nowPath = view.now_path && typeof view.now_path === "object" ? readPaths([view.now_path])[0]! : null;
  return {
    coin: String(view.coin ?? ""),
    name: String(view.name ?? ""),
    slug: String(view.slug ?? ""),
    symbol: String(view.symbol ?? ""),
    url: String(view.url ?? ""),
    circ: Number(view.circ) || 0,
    upcoming: readUnlocks(view.upcoming),
    past: readUnlocks(view.past),
    paths: readPaths(view.paths),
    nowPath,
  };
}

export type CoinView = ReturnType<typeof readCoinView>;

function unlockTable(rows: CoinUnlock[], past: boolean): HTMLElement {
  const cell = (text: string, extra: Record<string, unknown> = {}) => elem("span", { text, ...extra });
  return elem(
    "div",
    { class: "ul-table" },
    elem("div", { class: "ul-tr ul-th" }, cell("Date"), cell("Tokens"), cell(past ? "Value then" : "Value"), cell("% of circulating"), cell("To", { class: "ul-td-to" })),
    ...rows.map((row) => {
      const value = past ? row.value_then : row.usd;
      const share = row.pct_circ === null ? "—" : fmtShare(row.pct_circ);
      const colour = !past && row.pct_circ !== null ? shareColour(row.pct_circ) : "";
      return elem(
        "div",
        { class: "ul-tr" },
        cell(fmtCalendarDate(row.ts)),
        cell(fmtTokens(row.tokens)),
        cell(value === null ? "—" : fmtUnlockUsd(value)),
        cell(share, { title: "Of today's circulating supply", style: colour ? { color: colour } : null }),
        cell(recipientNames(row.allocs), { class: "ul-td-to dim" }),
      );
    }),
  );
}

const section = (title: string, ...children: Child[]) => elem("section", { class: "ul-section" }, elem("h3", { text: title }), ...children);

function lead(view: CoinView): HTMLElement {
  const ticker = view.coin;
  const next = view.upcoming[0];
  if (!next) {
    const last = view.past[0];
    return elem("p", { class: "ul-lead", text: `No upcoming cliff unlocks of ${ticker} on record.${last ? ` The last one was on ${fmtCalendarDate(last.ts)}.` : ""}` });
  }
  return elem(
    "p",
    { class: "ul-lead" },
    `The next ${ticker} unlock is on `,
    elem("b", { text: fmtCalendarDate(next.ts) }),
    `: ${fmtTokens(next.tokens)} ${ticker} (about ${fmtUnlockUsd(next.usd ?? 0)})`,
    next.pct_circ !== null ? elem("b", { text: `, ${fmtShare(next.pct_circ)} of the circulating supply` }) : null,
    `. It goes to ${leadRecipients(next.allocs, view.circ)}.${insiderSentence(next.insider_pct)}`,
  );
}

const readingNotes = [
  "A cliff unlock is a block of tokens that becomes transferable on one day, usually from the team's, investors' or a treasury's vesting plan. It adds supply that can reach the market; whether it is sold depends on who receives it. Tokens going to the team, insiders and investors are the likeliest to be sold; ecosystem, staking and community allocations often stay put.",
  "Schedules come from DefiLlama's public vesting data and each project's published plan, and can change. Dates are in UTC; % of circulating is of today's supply. Not a signal, not a call.",
];

// The page of the coin; `market` is the slot the market chart's card is filled into.
export function coinViewBody(host: FeedHost, view: CoinView, market: HTMLElement): HTMLElement {
  const ticker = view.coin;
  const buttons = elem(
    "div",
    { class: "ul-buttons" },
    view.symbol ? elem("button", { class: "active", text: `Live ${ticker} chart, funding and OI`, onClick: () => shellHooks.openChart?.(view.symbol, false) }) : null,
    view.url
      ? elem("button", { text: "Schedule on DefiLlama ↗", onClick: () => openLink(host, view.url) })
      : elem("button", { text: "Edit your unlocks", onClick: () => void openYourUnlocks(host) }),
  );
  const latest = view.past[0];
  const pastIntro = latest
    ? `${view.past.length > 1 ? `The last ${view.past.length} ${ticker} cliff unlocks; the most recent,` : `The last ${ticker} cliff unlock,`} on ${fmtCalendarDate(latest.ts)}, released ${
        latest.pct_circ !== null ? fmtShare(latest.pct_circ) : "an unknown share"
      } of today's circulating supply. How price moved around each one is in the chart below.`
    : "";
  const missingHistory = view.symbol ? "No price history from Binance yet." : `${ticker} has no Binance futures contract, so there is no price history here.`;
  return elem(
    "div",
    { class: "ul-view" },
    elem("div", { class: "ul-kicker", text: `Token unlocks · ${ticker}` }),
    elem("h2", { class: "ul-title" }, coinIcon(view.slug, ticker, 38), elem("span", { text: `${view.name} (${ticker}) token unlocks` })),
    lead(view),
    buttons,
    section(`Upcoming ${ticker} unlocks`, view.upcoming.length > 0 ? unlockTable(view.upcoming, false) : elem("p", { class: "dim", text: "None on record." })),
    section(`Past ${ticker} unlocks`, ...(latest ? [elem("p", { text: pastIntro }), unlockTable(view.past, true)] : [elem("p", { class: "dim", text: "No cliff unlocks in the last 13 months." })])),
    section(
      `Price around past ${ticker} unlocks`,
      pastUnlockChart(view.paths, view.nowPath, missingHistory),
      elem("p", {
        class: "dim ul-note",
        text:
          `Each coloured line is one of the last ${Math.min(4, view.past.length)} ${ticker} unlocks (dates below the chart). Every line starts at 0% = the price 14 days before that unlock, so they can be compared side by side: ` +
          "the yellow dashed line is the unlock day, and the right half is what the price did in the two weeks after. The white dashed line is the price now, running into the next unlock. Binance futures daily closes.",
      }),
    ),
    section(
      `Price, funding and long/short around ${ticker} unlocks`,
      market,
      elem("p", {
        class: "dim ul-note",
        text:
          "The last 30 days (Binance keeps long/short history for 30 days), on to the next unlock when it is within two weeks; yellow dashed lines are unlock days. Funding: what longs pay shorts each funding interval (positive = longs are crowded and paying). " +
          "Top traders L/S: long vs short positions of Binance's biggest accounts. Crowd L/S: how many accounts are long vs short. Above 1 means more long.",
      }),
    ),
    section("How to read a token unlock", ...readingNotes.map((text) => elem("p", { text }))),
  );
}
