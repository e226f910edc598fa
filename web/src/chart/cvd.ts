// Cumulative volume delta lines: the per-bar delta of the sources a line selects, from the back end's tick
// deltas inside the tick buffer and from the candles' taker volumes before it, accumulated by the tab's mode.
// A value of NaN is a bar without a value.
import type { Tab } from "../shell/ui_state";
import { maskAll, maskPerp, maskServed, maskSpot, sourceLabel } from "../transport/venues";
import { hasSpotTakerVolume, hasTakerVolume, type ChartCandle } from "./candles";

export interface CvdLine {
  id: string;
  role: "spot" | "perp" | "all" | "custom" | string;
  mask: number;
  color: string;
  width: number;
  values: "global" | "usd" | "coin" | string;
  visible: boolean;
  ownScale: boolean;
  marker: boolean;
}

// The answer of `cvd`; the chart reads t, delta and buffer_start only.
export interface CvdAnswer {
  t?: number[];
  delta?: Record<string, number[]>;
  buffer_start?: number;
}

export interface CvdView {
  readonly tab: Tab;
  readonly symbol: string;
  readonly candles: readonly ChartCandle[];
  readonly tfMin: number;
  readonly tfMs: number;
  readonly subMinute: boolean;
  readonly sessionOffsetMs: number;
  // where the tick buffer starts and where it holds every venue's live trades (0 = unknown)
  readonly buffer: { bufferStart: number; liveStart: number };
  readonly api: { cvd(symbol: string, tfMin: number, from: number, to: number, mode: string, param: number, usd: boolean, mask: number): Promise<CvdAnswer> };
  now(): number;
}

const dayMs = 86400000;
const hourMs = 3600000;
const tickSpanMs = 345600000;
const sourceCount = 16;
const binancePerpBit = 1;
const binanceSpotBit = 2;

const roleMasks: Record<string, number> = { spot: maskSpot, perp: maskPerp, all: maskAll, custom: maskAll };

export function newCvdLine(id: string, role: CvdLine["role"]): CvdLine {
  return {
    id, role, mask: roleMasks[role] ?? maskAll, color: "", width: 2, values: "global", visible: true,
    ownScale: role === "spot", marker: true,
  };
}

export function sourceCountOf(mask: number): number {
  let count = 0;
  for (let bit = 0; bit < sourceCount; bit++) if (mask & (1 << bit)) count++;
  return count;
}

// A line's name: its role and how many streamed markets it sums. The perpetual and spot lines have one market
// of a kind per venue, so they count venues; the others count markets. A market the back end does not
// stream adds nothing to the line and is not counted.
export function cvdLabel(role: string, mask: number): string {
  const count = sourceCountOf(mask & maskServed);
  const byVenue = role === "perp" || role === "spot";
  const unit = byVenue ? (count === 1 ? "venue" : "venues") : count === 1 ? "market" : "markets";
  return `CVD ${roleMasks[role] !== undefined ? role : "custom"} (${count} ${unit})`;
}

export function klineDelta(candles: readonly ChartCandle[], usd: boolean): number[] {
  return candles.map((c) => (hasTakerVolume(c) ? (2 * c.tb - c.volume) * (usd ? c.close : 1) : Number.NaN));
}

export function spotKlineDelta(candles: readonly ChartCandle[], usd: boolean): number[] {
  return candles.map((c) => (hasSpotTakerVolume(c) ? (2 * c.stb - c.sv) * (usd ? c.close : 1) : Number.NaN));
}

export function tickSpan(view: CvdView): { from: number; to: number } {
  const first = (view.candles[0]?.time ?? 0) * 1000;
  const now = view.now();
  return { from: Math.max(first, now - tickSpanMs), to: now + view.tfMs };
}

// The running sum of the deltas by the tab's mode.
export function accumulateCvd(view: Pick<CvdView, "tab" | "candles" | "tfMs" | "sessionOffsetMs">, deltas: ArrayLike<number>): number[] {
  const { candles, tab } = view;
  const mode = String(tab.cvdMode ?? "continuous");
  const out = new Array<number>(candles.length);
  if (mode === "rolling") {
    const bars = Math.max(1, Math.round((Number(tab.cvdWindowH ?? 24) * hourMs) / view.tfMs));
    let sum = 0;
    let counted = 0;
    for (let i = 0; i < candles.length; i++) {
      const d = deltas[i];
      if (!Number.isNaN(d)) {
        sum += d;
        counted++;
      }
      const gone = deltas[i - bars];
      if (i >= bars && !Number.isNaN(gone)) {
        sum -= gone;
        counted--;
      }
      out[i] = !Number.isNaN(d) && counted > 0 ? sum : Number.NaN;
    }
    return out;
  }
  const anchor = mode === "manual" ? Number(tab.cvdAnchor ?? 0) : 0;
  let sum = 0;
  let day = Number.NaN;
  for (let i = 0; i < candles.length; i++) {
    const open = candles[i].time * 1000;
    out[i] = Number.NaN;
    if (open < anchor) continue;
    if (mode === "session") {
      const today = Math.floor((open - view.sessionOffsetMs) / dayMs);
      if (today !== day) sum = 0;
      day = today;
    }
    const d = deltas[i];
    if (Number.isNaN(d)) continue;
    sum += d;
    out[i] = sum;
  }
  return out;
}

function lineUsd(line: CvdLine, tab: Tab): boolean {
  return line.values === "usd" ? true : line.values === "coin" ? false : tab.cvdUsd === true;
}

function requestParam(view: CvdView, from: number): { mode: string; param: number } {
  const mode = String(view.tab.cvdMode ?? "continuous");
  if (mode === "rolling") return { mode, param: Number(view.tab.cvdWindowH ?? 24) * hourMs };
  if (mode === "manual") return { mode, param: Number(view.tab.cvdAnchor ?? 0) || from };
  return { mode, param: 0 };
}

// The answer's bar index of every candle by open time, -1 where the answer has none.
function alignToCandles(candles: readonly ChartCandle[], times: readonly number[]): Int32Array {
  const at = new Int32Array(candles.length).fill(-1);
  let j = 0;
  for (let i = 0; i < candles.length; i++) {
    const open = candles[i].time * 1000;
    while (j < times.length && times[j] < open) j++;
    if (j < times.length && times[j] === open) at[i] = j;
  }
  return at;
}

// The delta lists of the mask's sources; a source the answer lacks counts nothing.
function sourceLists(answer: CvdAnswer, mask: number): number[][] {
  const lists: number[][] = [];
  for (let bit = 0; bit < sourceCount; bit++) {
    const list = mask & (1 << bit) ? answer.delta?.[sourceLabel(bit)] : undefined;
    if (list) lists.push(list);
  }
  return lists;
}

// What one answer gives every line of its unit: the answer's bar of each candle, or -1 where the candle
// takes its fallback (before the buffer boundary, or a bar the answer lacks).
function tickBars(view: CvdView, answer: CvdAnswer | undefined): Int32Array {
  const { candles, tfMs } = view;
  const boundary = Math.max(view.buffer.liveStart || view.buffer.bufferStart, view.buffer.bufferStart);
  const at = answer ? alignToCandles(candles, answer.t ?? []) : new Int32Array(candles.length).fill(-1);
  for (let i = 0; i < candles.length; i++) if (candles[i].time * 1000 + tfMs <= boundary) at[i] = -1;
  return at;
}

function lineDeltas(line: CvdLine, answer: CvdAnswer | undefined, at: Int32Array, perp: number[], spot: number[]): number[] {
  const usePerp = (line.mask & binancePerpBit) !== 0;
  const useSpot = (line.mask & binanceSpotBit) !== 0;
  const lists = answer ? sourceLists(answer, line.mask) : [];
  const out = new Array<number>(at.length);
  for (let i = 0; i < at.length; i++) {
    const j = at[i];
    if (j >= 0) {
      let sum = 0;
      for (const list of lists) sum += list[j] ?? 0;
      out[i] = sum;
      continue;
    }
    const p = usePerp ? perp[i] : Number.NaN;
    const s = useSpot ? spot[i] : Number.NaN;
    out[i] = Number.isNaN(p) ? s : Number.isNaN(s) ? p : p + s;
  }
  return out;
}

// The cumulative values of each line by its id, aligned to the candles; null when a request failed or the
// view went away meanwhile.
export async function cvdSeriesFor(view: CvdView, lines: readonly CvdLine[], alive: () => boolean): Promise<Map<string, number[]> | null> {
  const out = new Map<string, number[]>();
  if (view.candles.length === 0 || lines.length === 0) return out;
  const { from, to } = tickSpan(view);
  const { mode, param } = requestParam(view, from);
  const units = [...new Set(lines.map((line) => lineUsd(line, view.tab)))];
  const answers = new Map<boolean, CvdAnswer>();
  if (!view.subMinute) {
    const tfMin = Math.max(1, Math.round(view.tfMin));
    try {
      const replies = await Promise.all(units.map((usd) => view.api.cvd(view.symbol, tfMin, from, to, mode, param, usd, maskAll)));
      replies.forEach((reply, k) => answers.set(units[k], reply));
    } catch {
      return null;
    }
    if (!alive()) return null;
    const first = answers.get(units[0])?.buffer_start;
    if (typeof first === "number" && first !== 0) view.buffer.bufferStart = first;
  }
  const perUnit = new Map(units.map((usd) => {
    const answer = answers.get(usd);
    return [usd, { answer, at: tickBars(view, answer), perp: klineDelta(view.candles, usd), spot: spotKlineDelta(view.candles, usd) }] as const;
  }));
  for (const line of lines) {
    const { answer, at, perp, spot } = perUnit.get(lineUsd(line, view.tab))!;
    out.set(line.id, accumulateCvd(view, lineDeltas(line, answer, at, perp, spot)));
  }
  return out;
}
