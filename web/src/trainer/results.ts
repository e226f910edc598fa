// How a replay ends: the result box of a finished trade, the no-trade box of a pass, and the levels drawn on
// the revealed future. Pure builders over the back end's replies; every text from the back end goes in as text.
import { elem } from "../shell/elem";
import { list, num, rec, recs, str, type Rec } from "../tools/analyzer_records";
import { priceForm } from "./plan_form";
import type { Level } from "./replay_chart";
import { fmtR } from "./svg_charts";

export const dash = "–";
export const fmtRMaybe = (value: unknown, digits = 2) => (num(value) === undefined ? dash : fmtR(num(value)!, digits));
export const fmtRate = (value: unknown) => (num(value) === undefined ? dash : `${(num(value)! * 100).toFixed(0)}%`);
// A time outside what a date can hold shows as missing.
export const utcTime = (ms: number) => {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? dash : date.toISOString().slice(0, 16).replace("T", " ");
};
const money = (value: number) => `${value < 0 ? "-" : "+"}$${Math.abs(value).toFixed(2)}`;
export const signClass = (value: number | undefined) => (value === undefined ? null : value >= 0 ? "bt-up" : "bt-down");

// The theme colours a level can take, read by the page's colour reader.
export interface LevelColours {
  entry: string;
  stop: string;
  target: string;
  warning: string;
}

function level(id: string, price: unknown, color: string, title: string, dashed: boolean): Level[] {
  const at = num(price);
  return at === undefined ? [] : [{ id, price: at, color, title, draggable: false, dashed }];
}

// The plan's levels over the revealed future of a finished trade.
export function finishLevels(trade: Rec, colours: LevelColours): Level[] {
  const moved = num(trade.sl) !== undefined && num(trade.sl) !== num(trade.initial_sl);
  return [
    ...level("e1", trade.entry1, colours.entry, "ENTRY 1", false),
    ...level("e2", trade.entry2, colours.entry, "ENTRY 2", true),
    ...level("sl", trade.initial_sl, colours.stop, "SL", false),
    ...(moved ? level("sl_last", trade.sl, colours.stop, "SL (last)", true) : []),
    ...recs(trade.tps).flatMap((tp, i) => level(`tp${i + 1}`, tp.price, colours.target, `TP${i + 1}${tp.hit === true ? " ✓" : ""}`, tp.hit !== true)),
  ];
}

// The decision price and the basic trades' levels after a pass; names ending in "TP" are targets.
export function passLevels(reply: Rec, colours: LevelColours): Level[] {
  const pairs = list(reply.levels).flatMap((pair, i) => {
    if (!Array.isArray(pair)) return [];
    const name = str(pair[0]);
    return level(`nt${i}`, pair[1], name.endsWith("TP") ? colours.target : colours.stop, name, true);
  });
  return [...level("ref", reply.ref_price, colours.warning, "DECISION PRICE", false), ...pairs];
}

export const line = (label: string, value: string, cls: string | null = null) =>
  elem("div", { class: "bt-line" }, elem("span", { class: "dim", text: label }), elem("span", { class: cls, text: value }));

export function table(heads: string[], rows: Array<Array<string | HTMLElement>>): HTMLElement {
  return elem(
    "table",
    { class: "bt-table" },
    heads.length ? elem("tr", {}, ...heads.map((head) => elem("th", { text: head }))) : null,
    ...rows.map((row) => elem("tr", {}, ...row.map((cell) => elem("td", {}, cell)))),
  );
}

function targetText(reach: Rec): string {
  if (reach.hit_in_trade === true) return "hit in trade";
  const after = num(reach.reached_after_ms);
  return after !== undefined ? `reached later (${utcTime(after)})` : "never reached";
}

const againButton = (onAgain: () => void) => elem("button", { class: "bt-again", "data-key": "againBtn", text: "Random again", onClick: onAgain });

export function resultBox(reply: unknown, onAgain: () => void): HTMLElement {
  const finish = rec(reply);
  const trade = rec(finish.trade);
  const analysis = rec(finish.analysis);
  const netR = num(analysis.net_r);
  const pct = num(analysis.pct_account) ?? 0;
  const netPnl = num(analysis.net_pnl) ?? 0;
  const e2 = trade.entry2 === null || trade.entry2 === undefined ? "n/a" : analysis.entry2_filled === true ? "yes" : "no";
  const mfe = num(analysis.mfe_r);
  const parts: Array<HTMLElement | null> = [
    elem("div", { class: "bt-big" }, elem("span", { class: "dim", text: "Result" }), elem("span", { class: `bt-big-value ${signClass(netR) ?? ""}`, text: fmtRMaybe(netR) })),
    line("Net P&L", `${money(netPnl)} (${pct >= 0 ? "+" : ""}${pct.toFixed(2)}% of account)`, signClass(netPnl)),
    line("Gross", `$${(num(analysis.gross_pnl) ?? 0).toFixed(2)}`),
    line("Fees", `-$${(num(analysis.fees) ?? 0).toFixed(2)}`),
    line("Funding", money(num(analysis.funding) ?? 0)),
    line("Exit", str(trade.close_reason) || "-"),
    line("Entry 1 / Entry 2 filled", `${analysis.entry1_filled === true ? "yes" : "no"} / ${e2}`),
    line("MFE / MAE", mfe === undefined ? "n/a" : `${mfe.toFixed(2)}R / ${(num(analysis.mae_r) ?? 0).toFixed(2)}R`),
    line("Bars stepped before planning", String(num(finish.decision_bars) ?? dash)),
    line("Coin", str(finish.symbol)),
    line("Planned at", str(finish.plan_cursor_label)),
    finish.closed_label ? line("Closed at", str(finish.closed_label)) : null,
  ];
  const reach = recs(analysis.tp_reach);
  if (reach.length) {
    parts.push(elem("h4", { text: "Did price reach my targets?" }));
    parts.push(table([], reach.map((tp) => [`TP${num(tp.index) ?? ""}`, priceForm(num(tp.price) ?? 0), targetText(tp)])));
  }
  const slAgain = num(analysis.sl_reached_after_ms);
  if (slAgain !== undefined) parts.push(elem("p", { class: "dim", text: `Stop level was touched again later at ${utcTime(slAgain)} UTC.` }));
  const rUsd = num(trade.r_usd);
  parts.push(elem("h4", { text: "Fills" }));
  parts.push(table([], recs(trade.fills).map((fill) => {
    const pnl = num(fill.pnl);
    const r = pnl && rUsd ? fmtR(pnl / rUsd) : "";
    return [str(fill.kind), priceForm(num(fill.price) ?? 0), `$${(num(fill.notional) ?? 0).toFixed(0)}`, r];
  })));
  parts.push(elem("h4", { text: "Log" }));
  parts.push(elem("div", { class: "bt-log" }, ...recs(trade.log).map((entry) => elem("div", { text: str(entry.text) }))));
  parts.push(againButton(onAgain));
  return elem("div", { class: "bt-result", "data-key": "resultBody" }, ...parts);
}

const basicTradeNote =
  "Basic trade = market entry, stop 1×ATR(14) of the viewed timeframe, one target at 2R, plan held to the end of the horizon. Passing counts as a miss only if either side hit its 2R target before its stop within the horizon.";

function sideRow(name: string, side: Rec): Array<string | HTMLElement> {
  const r = num(side.r);
  const minutes = num(side.minutes_to_resolution);
  return [name, elem("span", { class: signClass(r), text: fmtRMaybe(r) }), str(side.outcome), minutes === undefined ? dash : `${(minutes / 60).toFixed(1)}h`];
}

export function noTradeBox(reply: unknown, onAgain: () => void): HTMLElement {
  const pass = rec(reply);
  const result = rec(pass.result);
  const missed = result.missed === true;
  return elem(
    "div",
    { class: "bt-result", "data-key": "resultBody" },
    elem("div", { class: "bt-big" }, elem("span", { class: "dim", text: "No trade" }), elem("span", { class: `bt-big-value ${missed ? "bt-down" : "bt-up"}`, text: missed ? "Missed move" : "Good pass" })),
    elem("p", { class: "dim bt-small", text: basicTradeNote }),
    table(["", "Result", "Exit", "Took"], [sideRow("Long", rec(result.long)), sideRow("Short", rec(result.short))]),
    line("Coin", str(pass.symbol)),
    line("Decided at", str(pass.plan_cursor_label)),
    line("Bars stepped before deciding", String(num(pass.decision_bars) ?? dash)),
    againButton(onAgain),
  );
}
