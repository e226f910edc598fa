// The view's animation frame while it lives: every few frames the panes' price scales line up, each frame
// the per-frame work and the watchers run, and a change of the price mapping (the scale moved or zoomed
// without a range change) draws the layers again.
import type { ChartSurface } from "./surface";

export interface FrameWork {
  syncScaleWidths(): void;
  eachFrame(): void;
  mappingMoved(): void;
}

const scaleSyncFrames = 30;

export class FrameLoop {
  private frame = 0;
  private frames = 0;
  private probe = Number.NaN;
  private watchers: Array<() => void> = [];

  constructor(
    private chart: ChartSurface,
    private work: FrameWork,
  ) {}

  start(): void {
    this.frame = requestAnimationFrame(this.tick);
  }

  private tick = () => {
    const chart = this.chart;
    if (!chart.alive) return;
    if (++this.frames % scaleSyncFrames === 0) this.work.syncScaleWidths();
    this.work.eachFrame();
    const last = chart.candles[chart.candles.length - 1];
    const probe = last ? (chart.main.priceToY(last.close) ?? 0) + (chart.main.priceToY(last.close * 1.01) ?? 0) : 1;
    if (probe !== this.probe) {
      this.probe = probe;
      this.work.mappingMoved();
    }
    for (const watch of this.watchers) watch();
    this.frame = requestAnimationFrame(this.tick);
  };

  // for what follows the chart's mapping; returns the unsubscribe
  onFrame(watch: () => void): () => void {
    this.watchers.push(watch);
    return () => {
      this.watchers = this.watchers.filter((other) => other !== watch);
    };
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
  }
}
