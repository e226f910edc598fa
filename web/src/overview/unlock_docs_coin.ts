// One coin of the "Unlocks from project docs" dialog: what was found and read, the next unlocks, and the
// user's verdict, launch date and pages.
import { coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { openLink, type FeedHost } from "./feed_host";
import { fmtCalendarDate, fmtShare, fmtTokens, fmtUnlockUsd, shareColour } from "./unlock_formats";
import { launchText, shareText, takesPages, takesVerdict, termsText, webAddress, type DocsCoin, type DocsSchedule } from "./unlock_docs_rules";
import { categoryLabel } from "./unlock_rules";

const shownUnlocks = 6;

// Sends one review of the coin; the success text is shown when the back end takes it.
export type Review = (review: Record<string, string>, success?: string) => void;

// An address opens only as a web page; anything else stays text.
function address(host: FeedHost, url: string): HTMLElement {
  const safe = webAddress(url);
  if (!safe) return elem("span", { class: "ud-url", text: url });
  return elem("a", { class: "ud-url ud-link", title: safe, text: url, onClick: () => openLink(host, safe) });
}

function scheduleBlock(coin: DocsCoin, schedule: DocsSchedule, review: Review): Array<HTMLElement | null> {
  const date = elem("input", { type: "date", value: coin.tge });
  return [
    elem("div", { class: "ud-line", text: launchText(coin, schedule) }),
    ...schedule.groups.map((group) =>
      elem(
        "div",
        { class: "ud-group", title: group.quote },
        elem(
          "div",
          null,
          elem("b", { text: group.name }),
          elem("span", { class: "dim", text: ` ${categoryLabel(group.category)} ` }),
          elem("span", { text: `${shareText(group)} · ${termsText(group)}` }),
        ),
        group.quote ? elem("div", { class: "ud-quote", text: group.quote }) : null,
      ),
    ),
    schedule.notes ? elem("div", { class: "dim ud-line", text: schedule.notes }) : null,
    elem(
      "div",
      { class: "ud-row" },
      elem("span", { text: schedule.tge_date ? "Different launch date?" : "The docs give no launch date. Type it:" }),
      date,
      elem("button", {
        text: "Use",
        onClick: () => review({ coin: coin.coin, tge: date.value }, `$${coin.coin}: dates worked out from ${date.value || "the docs"}`),
      }),
    ),
  ];
}

function upcomingBlock(coin: DocsCoin): HTMLElement[] {
  if (coin.upcoming.length === 0) {
    return coin.stage === "read" && coin.schedule?.found
      ? [elem("div", { class: "dim ud-line", text: "No cliff unlocks in the coming year (finished, daily only, or no launch date)." })]
      : [];
  }
  return [
    elem("div", { class: "ud-head", text: `Next unlocks (${coin.n_upcoming} in the coming year)` }),
    ...coin.upcoming.slice(0, shownUnlocks).map((unlock) =>
      elem(
        "div",
        { class: "ud-unlock" },
        elem("span", { text: fmtCalendarDate(unlock.ts) }),
        elem("b", { text: fmtUnlockUsd(unlock.usd) }),
        elem("span", { text: `${fmtTokens(unlock.tokens)} tokens` }),
        unlock.pct_circ === null
          ? elem("span", { text: "—" })
          : elem("span", { text: `${fmtShare(unlock.pct_circ)} of circ.`, style: { color: shareColour(unlock.pct_circ) || null } }),
        elem("span", { class: "dim", text: unlock.to.join(", ") }),
      ),
    ),
  ];
}

function pagesBlock(host: FeedHost, coin: DocsCoin, review: Review): HTMLElement {
  const page = elem("input", { type: "text", class: "ud-page-in", placeholder: "Add the project's own tokenomics page (https://…)" });
  return elem(
    "div",
    null,
    elem(
      "div",
      { class: "ud-row" },
      page,
      elem("button", {
        text: "Add page",
        onClick: () => review({ coin: coin.coin, add_url: page.value }, `Page added to $${coin.coin}: click Find docs to read it`),
      }),
    ),
    ...coin.user_urls.map((url) =>
      elem("div", { class: "ud-row" }, address(host, url), elem("button", { title: "Remove", text: "×", onClick: () => review({ coin: coin.coin, drop_url: url }) })),
    ),
  );
}

function verdictRow(coin: DocsCoin, review: Review): HTMLElement {
  const buttons =
    coin.status === ""
      ? [
          elem("button", { text: "Reject", onClick: () => review({ coin: coin.coin, status: "no" }, `$${coin.coin} rejected`) }),
          elem("button", { class: "active", text: "Approve", onClick: () => review({ coin: coin.coin, status: "ok" }, `$${coin.coin} is in the calendar`) }),
        ]
      : [elem("button", { text: "Undo", onClick: () => review({ coin: coin.coin, status: "" }) })];
  return elem("div", { class: "ud-row ud-verdict" }, elem("span", { class: "sp" }), ...buttons);
}

export function docsCoinCard(host: FeedHost, coin: DocsCoin, review: Review): HTMLElement {
  const source = coin.source ? webAddress(coin.source) : null;
  const schedule = coin.schedule;
  return elem(
    "div",
    { class: coin.status === "ok" ? "ud-coin ok" : "ud-coin" },
    elem(
      "div",
      { class: "ud-row" },
      coin.symbol ? coinLink(coin.symbol) : elem("b", { text: `$${coin.coin}` }),
      elem("span", { class: "dim", text: coin.name }),
      elem("span", { class: "sp" }),
      source ? elem("button", { text: "Source ↗", title: source, onClick: () => openLink(host, source) }) : coin.source ? elem("span", { class: "dim ud-url", text: coin.source }) : null,
    ),
    coin.note ? elem("div", { class: "dim ud-line", text: coin.note }) : null,
    coin.review_note
      ? elem("div", { class: "ud-line" }, elem("b", { text: coin.status === "no" ? "Rejected by Claude's review: " : "Claude's review: " }), coin.review_note)
      : null,
    ...(schedule && schedule.groups.length > 0 ? scheduleBlock(coin, schedule, review) : []),
    ...upcomingBlock(coin),
    takesPages(coin) ? pagesBlock(host, coin, review) : null,
    takesVerdict(coin) ? verdictRow(coin, review) : null,
  );
}
