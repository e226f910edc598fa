// The volume profile and the TPO letter profile of a run of candles, computed in the page from the candles
// alone, and the day sessions of the visible bars they are drawn for.
import { hasTakerVolume, type ChartCandle } from "./candles";

export interface ProfileRow {
  g: number;
  bid: number;
  ask: number;
}

export interface VolumeProfile {
  rows: ProfileRow[];
  r: number;
  poc: number;
  vah: number;
  val: number;
  total: number;
}

export interface TpoRow {
  g: number;
  ls: number[];
}

export interface TpoProfile {
  rows: TpoRow[];
  r: number;
  poc: number;
  vaLo: number;
  vaHi: number;
}

export interface Session {
  start: number;
  end: number;
  cs: readonly ChartCandle[];
}

export const tpoLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const dayMs = 86400000;
const tpoValueArea = 0.7;

// Grows an area of rows from `start` until it holds `wanted`: `side` says which way to grow next and by how
// much, or null when no row is left on either side.
function growArea(count: number, start: number, held: number, wanted: number,
  step: (top: number, bottom: number) => { up: boolean; add: number; by: number } | null): [number, number] {
  let top = start;
  let bottom = start;
  while (held < wanted && (top < count - 1 || bottom > 0)) {
    const next = step(top, bottom);
    if (!next) break;
    held += next.add;
    if (next.up) top = Math.min(count - 1, top + next.by);
    else bottom = Math.max(0, bottom - next.by);
  }
  return [top, bottom];
}

// The lowest of the rows with the largest weight.
function peakOf<T>(rows: readonly T[], weight: (row: T) => number): number {
  let best = 0;
  for (let i = 1; i < rows.length; i++) if (weight(rows[i]) > weight(rows[best])) best = i;
  return best;
}

// The span of rows floor(low / r) to floor(high / r) the candles cover.
function rowSpan(candles: readonly ChartCandle[], r: number): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (const c of candles) {
    lo = Math.min(lo, Math.floor(c.low / r));
    hi = Math.max(hi, Math.floor(c.high / r));
  }
  return [lo, hi];
}

// Per-row sums in typed arrays over the candles' span of rows, where a map per paint took most of the time.
export function profileFromCandles(candles: readonly ChartCandle[], r: number, fraction = 0.7): VolumeProfile | null {
  if (candles.length === 0 || !(r > 0)) return null;
  const [first, last] = rowSpan(candles, r);
  const size = last - first + 1;
  const bids = new Float64Array(size);
  const asks = new Float64Array(size);
  const touched = new Uint8Array(size);
  const add = (g: number, amount: number, share: number) => {
    const at = g - first;
    touched[at] = 1;
    bids[at] += amount * (1 - share);
    asks[at] += amount * share;
  };
  let total = 0;
  for (const c of candles) {
    const share = hasTakerVolume(c) && c.volume > 0 ? Math.min(1, c.tb / c.volume) : 0.5;
    const g0 = Math.floor(c.low / r);
    const g1 = Math.floor(c.high / r);
    total += c.volume;
    if (g0 === g1) {
      add(g0, c.volume, share);
      continue;
    }
    const span = Math.max(1e-9, c.high - c.low);
    for (let g = g0; g <= g1; g++) {
      const part = Math.min(c.high, (g + 1) * r) - Math.max(c.low, g * r);
      if (part > 0) add(g, (c.volume * part) / span, share);
    }
  }
  const rows: ProfileRow[] = [];
  for (let at = 0; at < size; at++) if (touched[at]) rows.push({ g: first + at, bid: bids[at], ask: asks[at] });
  const sum = (i: number) => (i >= 0 && i < rows.length ? rows[i].bid + rows[i].ask : 0);
  const poc = peakOf(rows, (row) => row.bid + row.ask);
  const [top, bottom] = growArea(rows.length, poc, sum(poc), total * fraction, (top, bottom) => {
    const up = sum(top + 1) + sum(top + 2);
    const down = sum(bottom - 1) + sum(bottom - 2);
    const goUp = top < rows.length - 1 && (bottom === 0 || up >= down);
    return { up: goUp, add: goUp ? up : down, by: 2 };
  });
  return { rows, r, poc: rows[poc].g, vah: rows[top].g, val: rows[bottom].g, total };
}

// Letter k marks the candles of the k-th period P from the first candle's; candles past the last letter
// are left out.
export function tpoFromCandles(candles: readonly ChartCandle[], r: number, periodMs: number): TpoProfile | null {
  if (candles.length === 0 || !(r > 0) || !(periodMs > 0)) return null;
  const firstPeriod = Math.floor((candles[0].time * 1000) / periodMs);
  const [first, last] = rowSpan(candles, r);
  const size = last - first + 1;
  // letters 0..31 and 32..51 of each row as bits
  const low = new Uint32Array(size);
  const high = new Uint32Array(size);
  for (const c of candles) {
    const letter = Math.floor((c.time * 1000) / periodMs) - firstPeriod;
    // a bar without a trade was at no price
    if (letter < 0 || letter >= tpoLetters.length || c.gap) continue;
    const words = letter < 32 ? low : high;
    const bit = 1 << (letter % 32);
    for (let g = Math.floor(c.low / r); g <= Math.floor(c.high / r); g++) words[g - first] |= bit;
  }
  const rows: TpoRow[] = [];
  for (let at = 0; at < size; at++) {
    if (low[at] === 0 && high[at] === 0) continue;
    const ls: number[] = [];
    for (let letter = 0; letter < tpoLetters.length; letter++) {
      if (((letter < 32 ? low[at] : high[at]) >>> (letter % 32)) & 1) ls.push(letter);
    }
    rows.push({ g: first + at, ls });
  }
  if (rows.length === 0) return null;
  const count = (i: number) => (i >= 0 && i < rows.length ? rows[i].ls.length : -1);
  const all = rows.reduce((n, row) => n + row.ls.length, 0);
  const poc = peakOf(rows, (row) => row.ls.length);
  const [top, bottom] = growArea(rows.length, poc, rows[poc].ls.length, all * tpoValueArea, (top, bottom) => {
    const above = count(top + 1);
    const below = count(bottom - 1);
    if (above < 0 && below < 0) return null;
    const up = above >= below;
    return { up, add: up ? above : below, by: 1 };
  });
  return { rows, r, poc: rows[poc].g, vaLo: rows[bottom].g, vaHi: rows[top].g };
}

// The candles from one before the first visible bar to one after the last, in runs of one day each.
export function daySessions(candles: readonly ChartCandle[], [first, last]: [number, number], tfMs: number, offsetMs: number): Session[] {
  const from = Math.max(0, first - 1);
  const to = Math.min(candles.length - 1, last + 1);
  const sessions: Session[] = [];
  let day = Number.NaN;
  let start = from;
  const close = (end: number) => {
    if (end < start) return;
    sessions.push({ start: candles[start].time * 1000, end: candles[end].time * 1000 + tfMs, cs: candles.slice(start, end + 1) });
  };
  for (let i = from; i <= to; i++) {
    const d = Math.floor((candles[i].time * 1000 - offsetMs) / dayMs);
    if (d !== day && i > from) {
      close(i - 1);
      start = i;
    }
    day = d;
  }
  if (to >= from) close(to);
  return sessions;
}

// Ticks per profile row: rows at least 11 px high for the TPO letters, 5 px otherwise, never below the tab's
// row multiple. pxPerTick is null when the price scale is not known yet.
export function rowTicks(pxPerTick: number | null, rowMult: number, tpoChart: boolean): number {
  const p = pxPerTick ?? 1;
  return Math.max(rowMult, Math.ceil((tpoChart ? 11 : 5) / Math.max(p, 0.01)));
}
