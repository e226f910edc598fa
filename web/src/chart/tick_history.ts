// Loading older trades for visible bars that have no footprint cells, one run at a time.
import type { ChartCandle } from "./candles";
import { errorText } from "../shell/error_text";
import { hasCells, type FootprintBar } from "./footprint_bar";

export const historyWindowMs = 259200000;
const maxRequests = 120;
const pauseMs = 250;
export const historyMessage = "Loading tick history (Binance perp)…";

export interface Gap {
  lo: number;
  hi: number;
}

// The span of the visible bars of the last three days that traded and have no cells.
export function cellGap(
  candles: readonly ChartCandle[],
  [first, last]: [number, number],
  bars: ReadonlyMap<number, FootprintBar>,
  tfMs: number,
  nowMs: number,
): Gap | null {
  let gap: Gap | null = null;
  for (let i = first; i <= last && i < candles.length; i++) {
    const open = candles[i].time * 1000;
    const end = open + tfMs;
    // a bar without a trade has no history to load
    if (candles[i].gap || end < nowMs - historyWindowMs || hasCells(bars.get(open))) continue;
    gap = gap ? { lo: Math.min(gap.lo, open), hi: Math.max(gap.hi, end) } : { lo: open, hi: end };
  }
  return gap;
}

export interface HistoryAnswer {
  remaining?: boolean;
}

export interface HistoryRun {
  wanted(): boolean;
  gap(): Gap | null;
  // the view lives and still shows the symbol the run started for
  alive(): boolean;
  load(gap: Gap): Promise<HistoryAnswer>;
  refetch(): void;
  bufferInfo(): Promise<void>;
  wait(ms: number): Promise<void>;
  failed(text: string): void;
  redraw(): void;
}

export class TickHistory {
  busy = false;
  msg = "";
  tried: Gap | null = null;

  async check(run: HistoryRun): Promise<void> {
    if (this.busy || !run.wanted()) return;
    const first = run.gap();
    if (!first || (this.tried && first.lo >= this.tried.lo && first.hi <= this.tried.hi)) return;
    this.busy = true;
    this.msg = historyMessage;
    run.redraw();
    try {
      for (let round = 0; round < maxRequests && run.alive(); round++) {
        const gap = run.gap();
        if (!gap) break;
        const answer = (await run.load(gap)) ?? {};
        if (!run.alive()) break;
        run.refetch();
        await run.wait(pauseMs);
        if (!answer.remaining) {
          this.tried = first;
          break;
        }
      }
      if (run.alive()) await run.bufferInfo();
    } catch (error) {
      console.warn("history", error);
      run.failed(`history: ${errorText(error)}`);
    } finally {
      this.busy = false;
      this.msg = "";
      run.redraw();
    }
  }
}
