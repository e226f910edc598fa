// One overlay frame of the page-computed studies, against half a 16.7 ms frame: the volume profile of each
// day session and the TPO letters of each, recomputed from 3000 one-minute candles (all in view on an 1800 px
// plot, three day sessions), and 8000 big-trade bubbles spread over them. The canvas is a context that takes
// the fills and texts without drawing them: the page's own work. Prints the medians, the ratio to the
// budget and the machine load.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/profiles_bench.ts)
import { loadavg } from "node:os";
import { drawBubbles } from "../../web/src/chart/bubbles";
import type { ChartCandle } from "../../web/src/chart/candles";
import type { TradeRow } from "../../web/src/chart/flow";
import { drawProfiles } from "../../web/src/chart/profile_draw";
import { studyDefaults, type StudyOptions } from "../../web/src/chart/study_options";
import { drawTpo } from "../../web/src/chart/tpo_draw";
import { daySessions, rowTicks } from "../../web/src/chart/volume_profile";
import type { Tab } from "../../web/src/shell/ui_state";

const rounds = 60;
const frameMs = 16.7;
const budget = 0.5;
const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const so: StudyOptions = structuredClone(studyDefaults);
const tab = { vpVa: 70, vpWidth: 160, vpPlacement: "right", vpSplit: true, vpRowMult: 1, bubbleMin: 250000 } as unknown as Tab;

const bars = 3000;
const minute = 60000;
const start = Date.UTC(2025, 0, 1, 9);
const tick = 0.1;
const candles: ChartCandle[] = Array.from({ length: bars }, (_, i) => {
  const mid = 60000 + 300 * Math.sin(i / 90) + (i % 17);
  return { time: (start + i * minute) / 1000, open: mid - 8, high: mid + 25, low: mid - 25, close: mid + 8, volume: 10 + (i % 7), tb: 5, sv: 0, stb: 0 };
});
const bubbles: TradeRow[] = Array.from({ length: 8000 }, (_, i) => {
  const c = candles[Math.floor((i * bars) / 8000)];
  return [c.time * 1000 + (i % 60) * 1000, c.low + (i % 50), 5, i % 2, (i % 4) * 2, 250000 + (i % 40) * 100000];
});

const w = 1800;
const h = 900;
const lo = 59600;
const hi = 60400;
const y = (price: number) => h - ((price - lo) / (hi - lo)) * h;
const x = (t: number) => ((t - start) / minute + 0.5) * (w / bars);
const pxPerTick = Math.abs(y(60000) - y(60000 + tick));
let sink = 0;
const ctx = {
  fillStyle: "", strokeStyle: "", lineWidth: 1, font: "", textAlign: "left", textBaseline: "alphabetic",
  beginPath: () => {}, moveTo: () => {}, lineTo: () => {}, arc: () => {}, stroke: () => {}, setLineDash: () => {},
  fill: () => void sink++, strokeRect: () => void sink++,
  fillRect: (a: number, b: number, c: number, d: number) => void (sink += a + b + c + d > 0 ? 0 : 1),
  fillText: () => void sink++,
} as unknown as CanvasRenderingContext2D;
const color = () => "#888888";
const scene = (tpoChart: boolean) => ({
  w, h, tab, so, r: rowTicks(pxPerTick, 1, tpoChart) * tick, x, y, price: (v: number) => v.toFixed(1), color,
});

const frames: number[] = [];
for (let round = 0; round < rounds; round++) {
  const at = performance.now();
  const sessions = daySessions(candles, [0, bars - 1], minute, 0);
  drawProfiles(ctx, sessions, false, scene(false));
  drawTpo(ctx, sessions, minute, scene(false));
  drawBubbles(ctx, bubbles, { w, h, so, minNotional: 250000, mask: 65535, from: start - minute, to: start + (bars + 1) * minute, x, y, color });
  frames.push(performance.now() - at);
}
const frame = median(frames);
console.log(`overlay frame (profiles and TPO of ${bars} one-minute candles, 8000 bubbles): ${frame.toFixed(3)} ms, ${(frame / frameMs).toFixed(3)} of a frame (budget ${budget})`);
console.log(`load average ${loadavg().map((v) => v.toFixed(2)).join(" ")} (check ${sink > 0 ? "ok" : "-"})`);
