// The footprint signals of the view: asked of the back end for twice the visible span whenever the range or
// the settings change, polled every second for the forming bars, filtered by the tab's kind switches and
// minimum strength and drawn on the overlay. At most one range and one live request run at a time.
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import { studyHidden } from "./layer_table";
import type { LiqRow } from "./liquidations";
import { drawSignals } from "./signal_draw";
import {
  autoSignalRows, badges, fixedSignalRows, hasLiq, legendText, liveSignature, passes, signalConfig, type Signal,
} from "./signal_rules";
import { studyOptions, type StudyOptions } from "./study_options";
import { layerOrder, type ChartLayer, type ChartPane } from "./surface";

export interface SignalHost {
  readonly tab: Tab;
  readonly symbol: string;
  readonly tfMin: number;
  readonly tfMs: number;
  readonly subMinute: boolean;
  readonly mask: number;
  readonly meta: { tick_size: number };
  readonly candles: readonly ChartCandle[];
  readonly alive: boolean;
  readonly groupTicks: number;
  readonly api: {
    footprintSignals(symbol: string, tfMin: number, from: number, to: number, group: number, mask: number, cfg: unknown): Promise<unknown>;
    footprintSignalsLive(symbol: string, tfMin: number, group: number, mask: number, cfg: unknown): Promise<unknown>;
  };
  visibleBars(): [number, number];
  timeToX(t: number): number | null;
  barSpacing(): number;
  color(name: string): string;
  setStudyVal(key: string, text: string): void;
  redraw(): void;
  // the liquidation rows of the studies, empty without the liquidations study
  liqRows(): readonly LiqRow[];
}

interface RangeAnswer {
  signals?: Signal[];
  group?: number;
  notice?: string;
}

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

  constructor(private host: SignalHost) {
    this.timer = setInterval(() => void this.poll(), pollMs);
  }

  private get so(): StudyOptions {
    return studyOptions(this.host.tab);
  }

  active(): boolean {
    const host = this.host;
    return host.alive && host.tab.signals === true && !studyHidden(host.tab, "signals") && !host.subMinute;
  }

  group(): number {
    const host = this.host;
    const fixed = fixedSignalRows(this.so.sigRows, host.groupTicks);
    if (fixed !== null) return fixed;
    const key = `${host.symbol}|${host.tfMin}`;
    if (key !== this.autoKey || this.autoRows === 0) {
      const rows = autoSignalRows(host.candles, host.meta.tick_size);
      if (rows > 0) {
        this.autoKey = key;
        this.autoRows = rows;
      }
      return rows;
    }
    return this.autoRows;
  }

  private keyOf(group: number): string {
    const host = this.host;
    return [host.symbol, host.tfMin, group, host.mask, JSON.stringify(signalConfig(this.so))].join("|");
  }

  async fetchRange(force = false): Promise<void> {
    const host = this.host;
    if (!this.active() || host.candles.length === 0) return;
    const group = this.group();
    if (group === 0) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    const [first, last] = host.visibleBars();
    const lo = host.candles[first].time * 1000;
    const hi = host.candles[last].time * 1000 + host.tfMs;
    const key = this.keyOf(group);
    if (!force && key === this.coverKey && this.cover && lo >= this.cover[0] && hi <= this.cover[1]) return;
    const from = lo - 0.5 * (hi - lo);
    const to = hi + 0.5 * (hi - lo);
    this.busy = true;
    try {
      const answer = ((await host.api.footprintSignals(host.symbol, host.tfMin, from, to, group, host.mask, signalConfig(this.so))) ??
        {}) as RangeAnswer;
      if (!host.alive) return;
      if (this.keyOf(this.group()) !== key) {
        this.again = true;
        return;
      }
      this.history = answer.signals ?? [];
      this.notice = answer.notice ?? "";
      this.cover = [from, to];
      this.coverKey = key;
      this.lastGroup = answer.group ?? group;
      this.changed();
    } catch (error) {
      console.warn("footprint signals", error);
    } finally {
      this.busy = false;
      if (this.again && host.alive) {
        this.again = false;
        void this.fetchRange(false);
      }
    }
  }

  async poll(): Promise<void> {
    const host = this.host;
    if (!this.active() || !pageShown()) return;
    if (!this.cover) void this.fetchRange(false);
    const group = this.group();
    if (this.liveBusy || group === 0 || host.candles.length === 0) return;
    const key = this.keyOf(group);
    this.liveBusy = true;
    try {
      const answer = ((await host.api.footprintSignalsLive(host.symbol, host.tfMin, group, host.mask, signalConfig(this.so))) ??
        {}) as { live?: Signal[] };
      if (!host.alive || this.keyOf(this.group()) !== key) return;
      this.live = answer.live ?? [];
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
    this.host.redraw();
  }

  private changed(): void {
    this.version++;
    this.host.setStudyVal("signals", legendText(this.lastGroup, this.notice));
    this.host.redraw();
  }

  list(): Signal[] {
    const so = this.so;
    return [...this.history, ...this.live].filter((signal) => passes(signal, so));
  }

  private near = (signal: Signal) => hasLiq(signal, this.host.liqRows(), this.host.tfMs, this.lastGroup * this.host.meta.tick_size);

  badges(signal: Signal): string[] {
    return badges(signal, this.near(signal));
  }

  mid(signal: Signal): number {
    return (signal.price_lo + signal.price_hi) / 2;
  }

  draw(ctx: CanvasRenderingContext2D, pane: ChartPane): void {
    const host = this.host;
    if (!this.active() || host.candles.length === 0) return;
    const list = this.list();
    if (list.length === 0) return;
    const { w, h } = pane.plotSize();
    drawSignals(ctx, list, {
      w, h, so: this.so, spacing: host.barSpacing(),
      theme: { up: host.color("up"), down: host.color("down"), poc: host.color("poc"), bg: host.color("bg") },
      x: (t) => host.timeToX(t), y: (price) => pane.priceToY(price), liq: this.near,
    });
  }

  dispose(): void {
    clearInterval(this.timer);
  }
}
