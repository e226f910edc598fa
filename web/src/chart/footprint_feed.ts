// The footprint bars of one view: a cache for one key (symbol, timeframe, row size, mask), the
// range already fetched, and one fetch at a time with one remembered wish to fetch again.
import { errorText } from "../shell/error_text";
import type { FootprintBar } from "./footprint_bar";

export interface FootprintAnswer {
  bars?: FootprintBar[];
  tick?: number;
  buffer_start?: number;
}

export interface FootprintSource {
  // footprint mode, cells drawn and candles present
  wanted(): boolean;
  key(): string;
  // open time of the first visible bar and end of the last, in ms
  span(): [number, number] | null;
  request(from: number, to: number): Promise<FootprintAnswer>;
  alive(): boolean;
  answered(answer: FootprintAnswer): void;
  // after every fetch, so a failure's text or the end of "Loading footprint…" reaches the screen
  settled(): void;
}

const widening = 0.5;

export class FootprintFeed {
  readonly bars = new Map<number, FootprintBar>();
  key = "";
  cover: [number, number] | null = null;
  busy = false;
  pending = false;
  err = "";

  constructor(private source: FootprintSource) {}

  async fetch(force = false): Promise<void> {
    const source = this.source;
    if (!source.wanted()) return;
    if (this.busy) {
      this.pending = true;
      return;
    }
    const key = source.key();
    if (key !== this.key || force) {
      this.bars.clear();
      this.cover = null;
      this.key = key;
    }
    const span = source.span();
    if (!span) return;
    const [lo, hi] = span;
    if (this.cover && this.cover[0] <= lo && this.cover[1] >= hi) return;
    const from = lo - widening * (hi - lo);
    const to = hi + widening * (hi - lo);
    this.busy = true;
    try {
      const answer = (await source.request(from, to)) ?? {};
      if (!source.alive()) return;
      if (source.key() !== key) {
        this.pending = true;
        return;
      }
      for (const bar of answer.bars ?? []) this.bars.set(bar.t, bar);
      this.cover = [from, to];
      source.answered(answer);
    } catch (error) {
      console.warn("footprint", error);
      this.err = errorText(error);
    } finally {
      this.busy = false;
      if (source.alive()) source.settled();
      if (this.pending && source.alive()) {
        this.pending = false;
        void this.fetch();
      }
    }
  }

  // Live bars of the view's own key replace the cached ones of the same open time.
  replace(bars: readonly FootprintBar[]): void {
    for (const bar of bars) this.bars.set(bar.t, bar);
  }

  forgetCover(): void {
    this.cover = null;
  }
}
