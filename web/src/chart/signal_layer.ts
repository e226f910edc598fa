// The footprint signals of the view: asked of the back end for twice the visible span whenever the range or
// the settings change, polled every second for the forming bars, filtered by the tab's kind switches and
// minimum strength and drawn on the overlay. At most one range and one live request run at a time.
import { studyHidden } from "./layer_table";
import { drawSignals } from "./signal_draw";
import {
  autoSignalRows, badges, fixedSignalRows, hasLiq, legendText, liveSignature, passes, signalConfig, type Signal,
} from "./signal_rules";
import { studyOptions, type StudyOptions } from "./study_options";
import { layerOrder, type ChartLayer, type ChartPane, type ChartSurface, type LayerContext, type LiveFlow } from "./surface";

const pollMs = 1000;
const pageShown = () => typeof document === "undefined" || document.visibilityState !== "hidden";

export class SignalLayer implements ChartLayer {
  readonly order = layerOrder.signals;
  history: Signal[] = [];
  live: Signal[] = [];
  notice = "";
  version = 0;
  cover: [number, number] | null = null;
  coverKey = "";
  autoKey = "";
  autoRows = 0;
  lastGroup = 0;
  private busy = false;
  private again = false;
  private liveBusy = false;
  private liveSig = "";
  private timer: ReturnType<typeof setInterval>;

  constructor(
    private chart: ChartSurface,
    private context: LayerContext,
  ) {
    this.timer = setInterval(() => void this.poll(), pollMs);
  }

  private get so(): StudyOptions {
    return studyOptions(this.chart.tab);
  }

  active(): boolean {
    const chart = this.chart;
    return chart.alive && chart.tab.signals === true && !studyHidden(chart.tab, "signals") && !chart.subMinute;
  }

  group(): number {
    const chart = this.chart;
    const fixed = fixedSignalRows(this.so.sigRows, this.context.groupTicks());
    if (fixed !== null) return fixed;
    const key = `${chart.symbol}|${chart.tfMin}`;
    if (key !== this.autoKey || this.autoRows === 0) {
      const rows = autoSignalRows(chart.candles, chart.meta.tick_size);
      if (rows > 0) {
        this.autoKey = key;
        this.autoRows = rows;
      }
      return rows;
    }
    return this.autoRows;
  }

  private keyOf(group: number): string {
    const chart = this.chart;
    return [chart.symbol, chart.tfMin, group, chart.mask, JSON.stringify(signalConfig(this.so))].join("|");
  }

  async fetchRange(force = false): Promise<void> {
    const chart = this.chart;
    if (!this.active() || chart.candles.length === 0) return;
    const group = this.group();
    if (group === 0) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    const [first, last] = chart.visibleBars();
    const lo = chart.candles[first].time * 1000;
    const hi = chart.candles[last].time * 1000 + chart.tfMs;
    const key = this.keyOf(group);
    if (!force && key === this.coverKey && this.cover && lo >= this.cover[0] && hi <= this.cover[1]) return;
    const from = lo - 0.5 * (hi - lo);
    const to = hi + 0.5 * (hi - lo);
    this.busy = true;
    try {
      const answer = await chart.api.footprintSignals(chart.symbol, chart.tfMin, from, to, group, chart.mask, signalConfig(this.so));
      if (!chart.alive) return;
      if (this.keyOf(this.group()) !== key) {
        this.again = true;
        return;
      }
      this.history = answer.signals;
      this.notice = answer.notice ?? "";
      this.cover = [from, to];
      this.coverKey = key;
      this.lastGroup = answer.group;
      this.changed();
    } catch (error) {
      console.warn("footprint signals", error);
    } finally {
      this.busy = false;
      if (this.again && chart.alive) {
        this.again = false;
        void this.fetchRange(false);
      }
    }
  }

  async poll(): Promise<void> {
    const chart = this.chart;
    if (!this.active() || !pageShown()) return;
    if (!this.cover) void this.fetchRange(false);
    const group = this.group();
    if (this.liveBusy || group === 0 || chart.candles.length === 0) return;
    const key = this.keyOf(group);
    this.liveBusy = true;
    try {
      const answer = await chart.api.footprintSignalsLive(chart.symbol, chart.tfMin, group, chart.mask, signalConfig(this.so));
      if (!chart.alive || this.keyOf(this.group()) !== key) return;
      this.live = answer.live;
      const signature = liveSignature(this.live);
      if (signature !== this.liveSig) {
        this.liveSig = signature;
        this.changed();
      }
    } catch (error) {
      console.warn("footprint signals (live)", error);
    } finally {
      this.liveBusy = false;
    }
  }

  refresh(): void {
    this.cover = null;
    this.coverKey = "";
    void this.fetchRange(true);
  }

  rangeSettled(): void {
    void this.fetchRange(false);
  }

  onFlow(flow: LiveFlow): void {
    if (flow.rolled) this.onCandleRoll();
  }

  onCandleRoll(): void {
    if (!this.active()) return;
    this.live = [];
    void this.fetchRange(true);
  }

  onSettingsChanged(): void {
    this.cover = null;
    this.coverKey = "";
    this.live = [];
    this.liveSig = "";
    this.autoKey = "";
    this.autoRows = 0;
    this.version++;
    void this.fetchRange(true);
    this.chart.redraw();
  }

  private changed(): void {
    this.version++;
    this.chart.setStudyVal("signals", legendText(this.lastGroup, this.notice));
    this.chart.redraw();
  }

  list(): Signal[] {
    const so = this.so;
    return [...this.history, ...this.live].filter((signal) => passes(signal, so));
  }

  private near = (signal: Signal) => hasLiq(signal, this.context.liqRows(), this.chart.tfMs, this.lastGroup * this.chart.meta.tick_size);

  badges(signal: Signal): string[] {
    return badges(signal, this.near(signal));
  }

  mid(signal: Signal): number {
    return (signal.price_lo + signal.price_hi) / 2;
  }

  draw(ctx: CanvasRenderingContext2D, pane: ChartPane): void {
    const chart = this.chart;
    if (!this.active() || chart.candles.length === 0) return;
    const list = this.list();
    if (list.length === 0) return;
    const { w, h } = pane.plotSize();
    drawSignals(ctx, list, {
      w, h, so: this.so, spacing: chart.barSpacing(),
      theme: { up: chart.color("up"), down: chart.color("down"), poc: chart.color("poc"), bg: chart.color("bg") },
      x: (t) => chart.timeToX(t), y: (price) => pane.priceToY(price), liq: this.near,
    });
  }

  dispose(): void {
    clearInterval(this.timer);
  }
}
