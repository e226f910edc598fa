// One move opened: its facts, price and CVD charts, the market table around it, its footprint signals,
// the on-chain alerts before it and the unlocks after it.
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import { onchainAlertCard } from "../overview/onchain_card";
import type { FeedHost } from "../overview/feed_host";
import { fmtCoin, fmtDateTime, fmtDollars, fmtPrice6, fmtSignedPct } from "./formats";
import { cvdChart, priceChart } from "./analyzer_charts";
import { num, rec, recs, shown, str, type Rec } from "./analyzer_records";
import {
  cvdNote, footprintStateText, inMove, marketCells, marketColumns, moveFacts, noAlertsText, noSignalsText, onchainHeading, signalHead,
  signalRange, unlockNote,
} from "./analyzer_texts";
import { card, dirClass, note } from "./analyzer_views";

export interface DetailActions {
  back: () => void;
  openChart: (symbol: string) => void;
  host: FeedHost;
}

const titled = (title: string, ...body: Array<Node | null>) => card(elem("div", { class: "az-card-title", text: title }), ...body);

function headCard(move: Rec): HTMLElement {
  const facts = moveFacts(rec(move.at_start));
  return card(
    elem(
      "div",
      { class: "az-line" },
      elem("b", { text: fmtCoin(str(move.symbol)) }),
      " ",
      elem("span", { class: dirClass(move.dir), text: fmtSignedPct(num(move.pct)) }),
      ` in ${shown(move.minutes)} min · ${fmtDateTime(num(move.start))} · ${fmtPrice6(num(move.from))} → ${fmtPrice6(num(move.to))}`,
    ),
    elem(
      "div",
      { class: "az-facts" },
      ...facts.map((fact) => elem("div", null, elem("div", { class: "dim", text: fact.label }), elem("div", { class: fact.cls || null, text: fact.text }))),
    ),
  );
}

function marketTable(move: Rec): HTMLElement {
  return elem(
    "table",
    { class: "az-table az-market" },
    elem("thead", null, elem("tr", null, ...marketColumns.map((text) => elem("th", { text })))),
    elem(
      "tbody",
      null,
      ...recs(move.market).map((row) =>
        elem("tr", { class: inMove(row.t, move) ? "az-in-move" : null }, ...marketCells(row).map((cell) => elem("td", { class: cell.cls || null, text: cell.text }))),
      ),
    ),
  );
}

function signalLines(move: Rec): Node[] {
  const footprint = rec(move.footprint);
  const signals = recs(footprint.signals);
  if (signals.length === 0) return [note(noSignalsText(footprint))];
  const start = num(move.start) ?? Number.NEGATIVE_INFINITY;
  return signals.map((signal) => {
    const before = (num(signal.t) ?? start) < start;
    return elem(
      before ? "b" : "div",
      { class: "az-signal" },
      elem("span", { class: signal.side === "bull" ? "up" : "down", text: signalHead(signal) }),
      ` ${signalRange(signal)}`,
    );
  });
}

function unlockLines(move: Rec): Node[] {
  const unlocks = recs(move.unlocks);
  if (unlocks.length === 0) return [note("None on record.")];
  return unlocks.map((unlock) =>
    elem("div", { class: "az-line" }, `${fmtDateTime(num(unlock.ts))} `, elem("b", { text: fmtDollars(num(unlock.usd)) }), " ", elem("span", { class: "dim", text: unlockNote(unlock) })),
  );
}

function alertCards(move: Rec, host: FeedHost): Node[] {
  const onchain = rec(move.onchain);
  const alerts = recs(onchain.alerts).sort((a, b) => (num(b.ts) ?? 0) - (num(a.ts) ?? 0));
  if (alerts.length === 0) return [note(noAlertsText(onchain))];
  return alerts.map((alert) => onchainAlertCard(alert, false, host));
}

export function moveDetail(run: Rec, move: Rec, actions: DetailActions): HTMLElement {
  const footprint = rec(move.footprint);
  const symbol = str(move.symbol);
  return elem(
    "div",
    { class: "az-detail" },
    elem(
      "div",
      { class: "az-row" },
      elem("button", { class: "az-btn", text: "← All moves", onClick: actions.back }),
      elem("button", { class: "az-btn", onClick: () => actions.openChart(symbol) }, icon("chart", 14), "Open chart"),
    ),
    headCard(move),
    titled("Price (5 min) · move shaded · footprint signals below", priceChart(move)),
    titled("CVD, spot vs perp (1 min, USDT)", cvdChart(move), note(cvdNote(rec(move.cvd)))),
    titled("Market data (10 min)", elem("div", { class: "az-scroll" }, marketTable(move))),
    titled(`Footprint signals · ${footprintStateText(footprint)}`, ...signalLines(move)),
    titled(onchainHeading(rec(move.onchain)), ...alertCards(move, actions.host)),
    titled("Unlocks in the 7 days after the start", ...unlockLines(move)),
    note(`Run ${str(run.run_id)}`),
  );
}
