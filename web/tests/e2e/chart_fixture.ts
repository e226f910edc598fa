// A scripted market for the chart's browser tests: tall 5-minute bars of BTCUSDT (about fifty footprint rows
// each at the automatic row size), footprint bars built from them on request, and the saved document that
// opens the chart alone in the workspace.
import type { LiveCandle } from "../../src/chart/candles";
import type { CommandBody } from "./fake_backend";

export const tfMs = 300_000;
export const tickSize = 0.1;
const barRange = 1000;

export type FixtureCandle = Required<LiveCandle>;

// `count` bars ending with the bar that holds `now`, the same shape on every run.
export function tallCandles(count: number, now = Date.now()): FixtureCandle[] {
  const last = Math.floor(now / tfMs) * tfMs;
  return Array.from({ length: count }, (_, index) => {
    const t = last - (count - 1 - index) * tfMs;
    const bar = t / tfMs;
    const mid = 60_000 + 30 * Math.sin(bar / 9);
    const rising = bar % 2 === 0;
    const o = mid + (rising ? -100 : 100);
    const c = mid + (rising ? 100 : -100);
    const v = 400 + (bar % 13) * 20;
    return { t, o, h: mid + barRange / 2, l: mid - barRange / 2, c, v, tb: v / 2, sv: 0, stb: 0 };
  });
}

// One footprint bar of a candle at `group` ticks per row: every row from low to high traded.
export function footprintBar(candle: FixtureCandle, group: number) {
  const rowPrice = group * tickSize;
  const bar = candle.t / tfMs;
  const cells: Array<[number, number, number]> = [];
  for (let row = Math.ceil(candle.l / rowPrice); row <= Math.floor(candle.h / rowPrice); row++) {
    cells.push([row, 2 + ((row * 7 + bar * 3) % 23), 2 + ((row * 11 + bar * 5) % 29)]);
  }
  const total = (cell: [number, number, number]) => cell[1] + cell[2];
  const poc = cells.reduce((best, cell) => (total(cell) > total(best) ? cell : best), cells[0]);
  const bid = cells.reduce((sum, cell) => sum + cell[1], 0);
  const ask = cells.reduce((sum, cell) => sum + cell[2], 0);
  return { t: candle.t, cells, delta: ask - bid, vol: ask + bid, poc: poc[0] };
}

export interface MarketScript {
  candles: FixtureCandle[];
  // bars opening before this moment have no ticks
  bufferStart?: number;
  footprintError?: string;
}

// Pages of 300 candles going back, footprint bars for the ticks there are, and history that has nothing more.
export function marketCommands(script: MarketScript): Record<string, CommandBody> {
  const bufferStart = script.bufferStart ?? 0;
  return {
    candles: ({ before }) => {
      const older = script.candles.filter((candle) => before === null || before === undefined || candle.t < Number(before));
      const page = older.slice(-300);
      return { candles: page, reached_start: page.length === older.length, source: "store", partial: false };
    },
    buffer_info: () => ({ buffer_start: bufferStart, live_start: bufferStart, price_source: "binance:perp" }),
    footprint: ({ from, to, group }) => {
      if (script.footprintError) throw new Error(script.footprintError);
      const bars = script.candles
        .filter((candle) => candle.t >= Number(from) && candle.t < Number(to) && candle.t >= bufferStart)
        .map((candle) => footprintBar(candle, Number(group)));
      return { bars, tick: tickSize, buffer_start: bufferStart };
    },
    load_history: ({ from, to }) => ({ remaining: false, trades: 0, loaded_from: from, loaded_to: to }),
  };
}

// The browsers' saved document: one BTCUSDT chart tab in the given mode, shown alone in the workspace.
export function chartDocument(mode: string): string {
  return JSON.stringify({
    v: 1,
    active: "tab1",
    tabs: [
      {
        id: "tab1", name: "BTCUSDT", symbol: "BTCUSDT", tfMin: 5, mode, groupMult: 0, mask: 65535,
        fpNumbers: "bidask", fpUnit: "base", fpImbalance: 3, fpImbalanceMin: 0, panes: [], indicators: [],
        dock: { v: 2, root: { t: "tabs", tabs: ["chart"], active: "chart", w: 1 }, floats: [] },
      },
    ],
  });
}
