// Folding the live "flow" event into the candles, the footprint cache and the big-trade list.
// The hub sends one event per subscribed view, and every page receives all of them: when the
// desktop and a remote browser show the same symbol differently, a page gets two events per tick
// carrying the same increments. Only the event of the page's own view adds volume and trades.
import { openDueBars, type ChartCandle } from "./candles";
import { insertByTime } from "./time_rows";
import type { FootprintBar } from "./footprint_bar";

export interface FlowPrices {
  last: number;
  hi: number;
  lo: number;
  vol?: number;
  bvol?: number;
  svol?: number;
  sbvol?: number;
}

// [time, price, size, buy 1 / sell 0, source number, notional]
export type TradeRow = [number, number, number, number, number, number];

export interface FlowPayload {
  symbol: string;
  tf_min: number;
  group: number;
  mask: number;
  bars?: FootprintBar[];
  trades?: TradeRow[];
  n?: number;
  px?: FlowPrices | null;
}

// The event's payload is trusted to the shape the hub sends; an empty one reads as none.
export const readFlow = (raw: unknown) => (raw ?? null) as FlowPayload | null;

export interface ViewKey {
  tfMin: number;
  group: number;
  mask: number;
}

export const subscribedTfMin = (tfMin: number) => Math.max(1, Math.round(tfMin));

export function isOwnView(payload: FlowPayload, view: ViewKey): boolean {
  return payload.tf_min === subscribedTfMin(view.tfMin) && payload.group === view.group && payload.mask === view.mask;
}

export interface FlowRoles {
  // the event's volume increments and trades count for this page
  countsTrades: boolean;
  // its footprint bars are of the rows this page shows
  ownBars: boolean;
}

// Volume and trades count from the event of the view the hub has confirmed for this page (the current
// one until a subscription is confirmed): after a row-size change the hub keeps sending the old view
// until set_view lands, and those increments must not be lost. Bars must match the rows shown now.
export function flowRoles(payload: FlowPayload, current: ViewKey, subscribed: ViewKey | null): FlowRoles {
  return { countsTrades: isOwnView(payload, subscribed ?? current), ownBars: isOwnView(payload, current) };
}

// Applies the live prices to the last candle, or opens the next one at the previous close once
// the clock has passed the bar boundary; bars passed without a trade stay slots on the time axis.
// Returns whether a candle was opened.
export function applyPrices(candles: ChartCandle[], px: FlowPrices, nowMs: number, tfMs: number, addVolume: boolean): boolean {
  if (candles.length === 0) return false;
  const add = (value: number | undefined) => (addVolume ? (value ?? 0) : 0);
  openDueBars(candles, nowMs, tfMs);
  const last = candles[candles.length - 1];
  if (last.gap) {
    const open = last.close;
    candles[candles.length - 1] = {
      time: last.time,
      open,
      high: Math.max(px.hi, open),
      low: Math.min(px.lo, open),
      close: px.last,
      volume: add(px.vol),
      tb: add(px.bvol),
      sv: add(px.svol),
      stb: add(px.sbvol),
      counted: true,
    };
    return true;
  }
  last.high = Math.max(last.high, px.hi);
  last.low = Math.min(last.low, px.lo);
  last.close = px.last;
  last.volume += add(px.vol);
  last.tb += add(px.bvol);
  last.sv += add(px.svol);
  last.stb += add(px.sbvol);
  return false;
}

const maxBubbleRows = 8000;

// Adds the trades big enough for bubbles from the selected sources in time order; the oldest go beyond the cap.
export function appendBubbles(list: TradeRow[], trades: readonly TradeRow[], minNotional: number, mask: number): void {
  for (const row of trades) {
    if (row[5] >= minNotional && ((mask >>> row[4]) & 1) === 1) insertByTime(list, row);
  }
  if (list.length > maxBubbleRows) list.splice(0, list.length - maxBubbleRows);
}
