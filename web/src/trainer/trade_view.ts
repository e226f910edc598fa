// The open trade as the ticket shows it: the trade record read field by field, its status, its figures, its
// price lines and its fill markers.
import { list, num, rec, recs, str, type Rec } from "../tools/analyzer_records";
import type { BlindClock } from "./blind_clock";
import { priceForm, rForm } from "./plan_form";
import type { Tone } from "./readout";
import type { Level, Mark } from "./replay_chart";

export interface Fill {
  kind: string;
  // seconds
  time: number;
  price: number;
  notional: number;
  pnl: number;
}

export interface TradeView {
  status: string;
  closeReason: string;
  side: string;
  entry1?: number;
  entry2?: number;
  avgEntry?: number;
  notional: number;
  sl?: number;
  initialSl?: number;
  tps: Array<{ price: number; hit: boolean }>;
  realizedR: number;
  unrealizedR: number;
  fees: number;
  funding: number;
  queuedOrders: number;
  pendingEntries: number;
  fills: Fill[];
  log: Array<{ time: number; text: string }>;
  rUsd: number;
}

export function readTrade(value: unknown): TradeView {
  const r = rec(value);
  return {
    status: str(r.status), closeReason: str(r.close_reason), side: str(r.side),
    entry1: num(r.entry1), entry2: num(r.entry2), avgEntry: num(r.avg_entry), notional: num(r.pos_notional) ?? 0,
    sl: num(r.sl), initialSl: num(r.initial_sl),
    tps: recs(r.tps).flatMap((tp) => (num(tp.price) === undefined ? [] : [{ price: num(tp.price) as number, hit: tp.hit === true }])),
    realizedR: num(r.realized_r) ?? 0, unrealizedR: num(r.unrealized_r) ?? 0, fees: num(r.fees) ?? 0, funding: num(r.funding) ?? 0,
    queuedOrders: num(r.queued_orders) ?? 0, pendingEntries: num(r.pending_entries) ?? 0,
    fills: recs(r.fills).map((fill) => ({
      kind: str(fill.kind), time: num(fill.time) ?? 0, price: num(fill.price) ?? 0, notional: num(fill.notional) ?? 0, pnl: num(fill.pnl) ?? 0,
    })),
    log: list(r.log).map(rec).map((line: Rec) => ({ time: num(line.time) ?? 0, text: str(line.text) })),
    rUsd: num(r.r_usd) ?? 0,
  };
}

export function statusText(trade: TradeView): string {
  if (trade.status === "pending") return "waiting for fill";
  if (trade.status === "closed") return `closed: ${trade.closeReason}`;
  return trade.status;
}

export interface StatLine {
  label: string;
  value: string;
  tone?: Tone;
}

const signTone = (value: number): Tone => (value >= 0 ? "up" : "down");

export function tradeStats(trade: TradeView): StatLine[] {
  const lines: StatLine[] = [{ label: "Side", value: trade.side.toUpperCase(), tone: trade.side === "long" ? "up" : "down" }];
  if (trade.avgEntry !== undefined && trade.avgEntry > 0) lines.push({ label: "Avg entry", value: priceForm(trade.avgEntry) });
  lines.push({ label: "Position", value: `$${trade.notional.toFixed(2)} notional` });
  if (trade.sl !== undefined) lines.push({ label: "Stop", value: priceForm(trade.sl) });
  lines.push({ label: "Realized (net)", value: rForm(trade.realizedR), tone: signTone(trade.realizedR) });
  if (trade.status === "open") lines.push({ label: "Unrealized", value: rForm(trade.unrealizedR), tone: signTone(trade.unrealizedR) });
  lines.push({ label: "Fees", value: `$${trade.fees.toFixed(2)}` });
  lines.push({ label: "Funding", value: `${trade.funding >= 0 ? "+" : ""}$${trade.funding.toFixed(2)}`, tone: signTone(trade.funding) });
  if (trade.queuedOrders > 0) lines.push({ label: "Queued orders", value: `${trade.queuedOrders} (execute at next open)`, tone: "warn" });
  return lines;
}

// Newest first, each at its replay time.
export function logLines(trade: TradeView, clock: BlindClock): string[] {
  return [...trade.log].reverse().map((line) => `${clock.label(line.time)} · ${line.text}`);
}

export type Colour = (name: string) => string;

const level = (id: string, price: number, color: string, title: string, draggable = false, dashed = false): Level =>
  ({ id, price, color, title, draggable, dashed });

// The trade's lines: unfilled entries and the average while open, the stop (the dragged one while it waits
// for Apply), and the targets not yet hit.
export function tradeLevels(trade: TradeView, pendingSl: number | null, color: Colour): Level[] {
  const closed = trade.status === "closed";
  const filled = (kind: string) => trade.fills.some((fill) => fill.kind === kind);
  const levels: Level[] = [];
  if (!closed) {
    if (trade.entry1 !== undefined && !filled("entry1")) levels.push(level("e1", trade.entry1, color("accent"), "ENTRY 1"));
    if (trade.entry2 !== undefined && !filled("entry2")) levels.push(level("e2", trade.entry2, color("accent"), "ENTRY 2", false, true));
    if (trade.notional > 0 && trade.avgEntry !== undefined) levels.push(level("avg", trade.avgEntry, color("poc"), "AVG"));
  }
  const stop = pendingSl ?? trade.sl;
  if (stop !== undefined) levels.push(level("sl", stop, color("down"), pendingSl !== null ? "SL (drag, then Apply)" : "SL", !closed));
  trade.tps.forEach((tp, index) => {
    if (!tp.hit) levels.push(level(`tp${index + 1}`, tp.price, color("up"), `TP${index + 1}`, false, true));
  });
  return levels;
}

const markTexts: Record<string, [string, string]> = {
  entry1: ["E1", "accent"], entry2: ["E2", "accent"], tp1: ["TP1", "up"], tp2: ["TP2", "up"], tp3: ["TP3", "up"],
  sl: ["SL", "down"], breakeven: ["BE", "poc"], manual: ["MAN", "poc"], horizon: ["END", "dim"],
};

// The start of the bar that holds `time`: the latest bar time not after it.
function barStartOf(time: number, barTimes: readonly number[]): number {
  let found = barTimes[0] ?? time;
  for (const start of barTimes) {
    if (start > time) break;
    found = start;
  }
  return found;
}

// One marker per fill; a buying fill (a long's entry, a short's exit) is an up arrow under its bar.
export function fillMarks(trade: TradeView, barTimes: readonly number[], color: Colour): Mark[] {
  return trade.fills.map((fill) => {
    const [text, colour] = markTexts[fill.kind] ?? [fill.kind, "dim"];
    const entry = fill.kind === "entry1" || fill.kind === "entry2";
    const buying = entry === (trade.side === "long");
    return {
      time: barStartOf(fill.time, barTimes), text, color: color(colour),
      position: buying ? "belowBar" : "aboveBar", shape: buying ? "arrowUp" : "arrowDown",
    };
  });
}
