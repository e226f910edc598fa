// The page's cumulative-volume-delta lines over a busy answer: `cvdSeriesFor` for the three default lines
// (spot, perpetual, all markets) over 5760 bars (20 days of 5-minute bars) of a `cvd` answer with 17 delta
// keys (16 sources and "all"), beside a bare loop that sums the same arrays per bar and line in the same
// run. Target: at most 3 times the bare loop. Prints the medians, the ratio and the machine load.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/cvd_bench.ts)
import { loadavg } from "node:os";
import { cvdSeriesFor, newCvdLine, type CvdView } from "../../web/src/chart/cvd";
import type { ChartCandle } from "../../web/src/chart/candles";
import { sourceLabel } from "../../web/src/transport/venues";

const bars = 5760;
const tfMs = 300000;
const rounds = 200;
const target = 3;

const start = Date.UTC(2024, 4, 1);
const t = Array.from({ length: bars }, (_, i) => start + i * tfMs);
const candles: ChartCandle[] = t.map((open, i) => ({
  time: open / 1000, open: 100, high: 101, low: 99, close: 100 + (i % 7), volume: 50 + (i % 11), tb: 20 + (i % 13), sv: 30, stb: 14,
}));
const delta: Record<string, number[]> = { all: t.map((_, i) => (i % 17) - 8) };
for (let src = 0; src < 16; src++) delta[sourceLabel(src)] = t.map((_, i) => ((i * (src + 3)) % 19) - 9);
const answer = { t, delta, buffer_start: start };
const lines = [newCvdLine("spot", "spot"), newCvdLine("perp", "perp"), newCvdLine("all", "all")];

const view: CvdView = {
  tab: { id: "t", name: "BTCUSDT", symbol: "BTCUSDT", cvdMode: "continuous" }, symbol: "BTCUSDT", candles, tfMin: 5, tfMs,
  subMinute: false, sessionOffsetMs: 0, buffer: { bufferStart: start, liveStart: start },
  api: { cvd: async () => answer }, now: () => start + bars * tfMs,
};

// The same sums without alignment, fallbacks or accumulation modes: per line, per bar, its sources' deltas.
function bareLoop(): number {
  let check = 0;
  for (const line of lines) {
    const lists: number[][] = [];
    for (let bit = 0; bit < 16; bit++) if (line.mask & (1 << bit)) lists.push(delta[sourceLabel(bit)]);
    const out = new Array<number>(bars);
    let sum = 0;
    for (let i = 0; i < bars; i++) {
      for (const list of lists) sum += list[i];
      out[i] = sum;
    }
    check += out[bars - 1];
  }
  return check;
}

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function main(): Promise<void> {
  const page: number[] = [];
  const bare: number[] = [];
  let check = 0;
  for (let round = 0; round < rounds; round++) {
    let at = performance.now();
    const out = await cvdSeriesFor(view, lines, () => true);
    page.push(performance.now() - at);
    check += out?.get("all")?.[bars - 1] ?? 0;
    at = performance.now();
    check += bareLoop();
    bare.push(performance.now() - at);
  }
  const pageMs = median(page);
  const bareMs = median(bare);
  const ratio = pageMs / bareMs;
  console.log(JSON.stringify({
    bench: "cvdSeriesFor", bars, keys: Object.keys(delta).length, lines: lines.length, rounds,
    cvdSeriesForMs: Number(pageMs.toFixed(3)), bareLoopMs: Number(bareMs.toFixed(3)), ratio: Number(ratio.toFixed(2)), target,
    holds: ratio <= target, load: loadavg().map((v) => Number(v.toFixed(2))), check: check !== 0,
  }));
  if (ratio > target) process.exitCode = 1;
}

await main();
