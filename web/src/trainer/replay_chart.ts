// The trainer's candlestick chart: the replayed bars, an optional volume histogram, the plan's and the
// trade's price lines (some draggable) and the fill markers. Built on the shared chart options with the
// replay's own time forms; it holds no session state of its own.
import {
  createChart, CrosshairMode, LineStyle, type AutoscaleInfo, type IChartApi, type IPriceLine, type ISeriesApi, type SeriesMarker, type Time, type UTCTimestamp,
} from "lightweight-charts";
import type { ChartCandle } from "../chart/candles";
import { chartOptions } from "../chart/chart_options";
import { colorWithOpacity, cssVar } from "../shell/color";
import { elem } from "../shell/elem";
import { BlindClock } from "./blind_clock";

// times in seconds
export type ReplayBar = Pick<ChartCandle, "time" | "open" | "high" | "low" | "close" | "volume">;

export interface Level {
  id: string;
  price: number;
  color: string;
  title: string;
  draggable: boolean;
  dashed: boolean;
}

export interface Mark {
  // seconds, the start of the bar that holds it
  time: number;
  position: "aboveBar" | "belowBar";
  color: string;
  shape: "arrowUp" | "arrowDown";
  text: string;
}

// How near a press must land to a draggable line to take it, by pointer kind.
const grabPx = 7;
const grabTouchPx = 18;
// A scroll to the left edge asks for older bars while fewer than this many stay hidden on the left.
const nearEdgeBars = 15;
const rightOffsetBars = 8;
const volumeOpacity = 0.3;

// Decimals for prices whose lowest positive low is `low`: enough for five significant digits, 2 to 10.
export function pricePrecision(low: number): number {
  if (!(low > 0) || !Number.isFinite(low)) return 2;
  return Math.min(10, Math.max(2, 3 - Math.floor(Math.log10(low))));
}

const timeOf = (seconds: number) => seconds as UTCTimestamp;

export class ReplayChart {
  readonly el = elem("div", { class: "bt-chart-canvas" });
  readonly chart: IChartApi;
  private series: ISeriesApi<"Candlestick">;
  private volume: ISeriesApi<"Histogram"> | null = null;
  private bars: ReplayBar[] = [];
  private lines = new Map<string, { level: Level; line: IPriceLine }>();
  private marks: Mark[] = [];
  private clock = new BlindClock();
  private held: { level: Level } | null = null;
  count = 0;
  lastClose: number | null = null;
  lastTime = 0;
  onNearLeftEdge: () => void = () => {};
  onLevelDrag: (id: string, price: number) => void = () => {};
  onLevelDrop: (id: string, price: number) => void = () => {};

  constructor(host: HTMLElement, private color: (name: string) => string = cssVar) {
    host.append(this.el);
    this.chart = createChart(this.el, this.options());
    this.series = this.chart.addCandlestickSeries({
      ...this.candleColours(),
      autoscaleInfoProvider: (bars: () => AutoscaleInfo | null) => this.withLevels(bars()),
    });
    this.chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
      if (range && this.count > 0 && range.from < nearEdgeBars) this.onNearLeftEdge();
    });
    this.el.addEventListener("pointerdown", (event) => this.press(event), { capture: true });
    this.el.addEventListener("pointermove", (event) => this.hover(event));
    window.addEventListener("pointermove", this.move);
    window.addEventListener("pointerup", this.release);
    (window as unknown as { __btChart?: ReplayChart }).__btChart = this;
  }

  private options() {
    const color = this.color;
    const accent = color("accent");
    const base = chartOptions({ color, gridLines: true, subMinute: false, formats: {
      crosshair: (seconds) => this.clock.label(seconds),
      tickMark: (seconds, markType) => this.clock.tickMark(seconds, markType),
    } });
    return {
      ...base,
      autoSize: true,
      grid: { vertLines: { color: color("line") }, horzLines: { color: color("line") } },
      rightPriceScale: { ...base.rightPriceScale, borderColor: color("line") },
      timeScale: { ...base.timeScale, borderColor: color("line"), rightOffset: rightOffsetBars, secondsVisible: false },
      crosshair: {
        mode: CrosshairMode.Normal,
        vertLine: { visible: true, labelVisible: true, color: accent, labelBackgroundColor: accent },
        horzLine: { visible: true, labelVisible: true, color: accent, labelBackgroundColor: accent },
      },
    };
  }

  private candleColours() {
    const up = this.color("up");
    const down = this.color("down");
    return { upColor: up, downColor: down, borderVisible: false, wickUpColor: up, wickDownColor: down };
  }

  // The theme changed: the chart takes its colours again.
  applyTheme(): void {
    this.chart.applyOptions(this.options());
    this.series.applyOptions(this.candleColours());
    if (this.volume) this.volume.setData(this.bars.map((bar) => this.volumeBar(bar)));
  }

  // The time forms of the session: blind labels or UTC dates, on the axis and the crosshair.
  applyTimeFormat(clock: BlindClock): void {
    this.clock = clock;
    this.chart.applyOptions(this.options());
  }

  setShowVolume(on: boolean): void {
    if (on === (this.volume !== null)) return;
    if (!on && this.volume) {
      this.chart.removeSeries(this.volume);
      this.volume = null;
      return;
    }
    this.volume = this.chart.addHistogramSeries({ priceScaleId: "vol", priceFormat: { type: "volume" }, lastValueVisible: false, priceLineVisible: false });
    this.chart.priceScale("vol").applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } });
    this.volume.setData(this.bars.map((bar) => this.volumeBar(bar)));
  }

  private volumeBar(bar: ReplayBar) {
    const colour = this.color(bar.close >= bar.open ? "up" : "down");
    return { time: timeOf(bar.time), value: bar.volume, color: colorWithOpacity(colour, volumeOpacity) };
  }

  private candle(bar: ReplayBar) {
    return { time: timeOf(bar.time), open: bar.open, high: bar.high, low: bar.low, close: bar.close };
  }

  // Replaces every bar. `keepView` keeps the same bars in view when older ones were added in front.
  setBars(bars: ReplayBar[], keepView = false): void {
    const scale = this.chart.timeScale();
    const range = keepView ? scale.getVisibleLogicalRange() : null;
    const added = bars.length - this.count;
    this.bars = [...bars];
    this.series.setData(bars.map((bar) => this.candle(bar)));
    this.volume?.setData(bars.map((bar) => this.volumeBar(bar)));
    this.count = bars.length;
    this.lastClose = bars.at(-1)?.close ?? null;
    this.lastTime = bars.at(-1)?.time ?? 0;
    const lows = bars.map((bar) => bar.low).filter((low) => low > 0);
    const precision = pricePrecision(lows.length > 0 ? Math.min(...lows) : 0);
    this.series.applyOptions({ priceFormat: { type: "price", precision, minMove: 10 ** -precision } });
    this.setMarks(this.marks);
    if (range) {
      scale.setVisibleLogicalRange({ from: range.from + added, to: range.to + added });
      return;
    }
    this.chart.priceScale("right").applyOptions({ autoScale: true });
    scale.scrollToRealTime();
  }

  // Bars at or after the last one: the last is updated, newer ones are added.
  updateBars(bars: ReplayBar[]): void {
    for (const bar of bars) {
      if (bar.time < this.lastTime) continue;
      this.series.update(this.candle(bar));
      this.volume?.update(this.volumeBar(bar));
      if (bar.time > this.lastTime || this.bars.length === 0) {
        this.bars.push(bar);
        this.lastTime = bar.time;
        this.count += 1;
      } else {
        this.bars[this.bars.length - 1] = bar;
      }
      this.lastClose = bar.close;
    }
  }

  // The bars the chart holds, oldest first.
  get shownBars(): readonly ReplayBar[] {
    return this.bars;
  }

  setLevels(levels: Level[]): void {
    const wanted = new Set(levels.map((level) => level.id));
    for (const [id, held] of this.lines) {
      if (wanted.has(id)) continue;
      this.series.removePriceLine(held.line);
      this.lines.delete(id);
    }
    for (const level of levels) {
      const options = {
        price: level.price, color: level.color, lineWidth: 2 as const, lineStyle: level.dashed ? LineStyle.Dashed : LineStyle.Solid,
        axisLabelVisible: true, title: level.title,
      };
      const held = this.lines.get(level.id);
      if (held) {
        held.line.applyOptions(options);
        held.level = level;
      } else {
        this.lines.set(level.id, { level, line: this.series.createPriceLine(options) });
      }
    }
  }

  // The automatic price scale spans the levels as well as the bars, so a plan's stop and targets stay on screen
  // to be seen and dragged; the level held in a drag is left out, or the scale would move under the pointer.
  private withLevels(bars: AutoscaleInfo | null): AutoscaleInfo | null {
    const prices = this.levels.filter((level) => level.id !== this.held?.level.id && Number.isFinite(level.price)).map((level) => level.price);
    if (!bars || prices.length === 0) return bars;
    const { minValue, maxValue } = bars.priceRange;
    return { ...bars, priceRange: { minValue: Math.min(minValue, ...prices), maxValue: Math.max(maxValue, ...prices) } };
  }

  clearLevels(): void {
    this.setLevels([]);
  }

  // The levels as drawn now, for the page's tests and the ticket's reading of a drag.
  get levels(): Level[] {
    return [...this.lines.values()].map((held) => held.level);
  }

  // The markers as drawn now, oldest first.
  get shownMarks(): readonly Mark[] {
    return this.marks;
  }

  setMarks(marks: Mark[]): void {
    this.marks = [...marks].sort((a, b) => a.time - b.time);
    const markers: SeriesMarker<Time>[] = this.marks.map((mark) => ({ ...mark, time: timeOf(mark.time) }));
    this.series.setMarkers(markers);
  }

  clear(): void {
    this.bars = [];
    this.count = 0;
    this.lastClose = null;
    this.lastTime = 0;
    this.series.setData([]);
    this.volume?.setData([]);
    this.marks = [];
    this.series.setMarkers([]);
    this.clearLevels();
    this.chart.priceScale("right").applyOptions({ autoScale: true });
  }

  // A price's height in the chart, in CSS pixels from its top; null off the scale.
  yOfPrice(price: number): number | null {
    return this.series.priceToCoordinate(price);
  }

  private yOf(event: PointerEvent): number {
    return event.clientY - this.el.getBoundingClientRect().top;
  }

  // The first draggable level whose line lies within reach of the pointer.
  private levelNear(event: PointerEvent): Level | undefined {
    const y = this.yOf(event);
    const reach = event.pointerType === "touch" ? grabTouchPx : grabPx;
    return this.levels.find((level) => {
      const lineY = level.draggable ? this.yOfPrice(level.price) : null;
      return lineY !== null && Math.abs(lineY - y) <= reach;
    });
  }

  private press(event: PointerEvent): void {
    if (!event.isPrimary || (event.pointerType === "mouse" && event.button !== 0)) return;
    const level = this.levelNear(event);
    if (!level) return;
    this.held = { level };
    this.chart.applyOptions({ handleScroll: false, handleScale: false });
    event.stopPropagation();
    event.preventDefault();
  }

  private hover(event: PointerEvent): void {
    if (this.held) return;
    this.el.style.cursor = this.levelNear(event) ? "ns-resize" : "";
  }

  private priceAt(event: PointerEvent): number | null {
    const price = this.series.coordinateToPrice(this.yOf(event));
    return price === null || !Number.isFinite(price) ? null : price;
  }

  private move = (event: PointerEvent): void => {
    const held = this.held;
    if (!held) return;
    event.preventDefault();
    const price = this.priceAt(event);
    if (price === null) return;
    this.setLevels(this.levels.map((level) => (level.id === held.level.id ? { ...level, price } : level)));
    this.onLevelDrag(held.level.id, price);
  };

  private release = (event: PointerEvent): void => {
    const held = this.held;
    if (!held) return;
    this.held = null;
    this.chart.applyOptions({ handleScroll: true, handleScale: true });
    const price = this.priceAt(event) ?? this.lines.get(held.level.id)?.level.price;
    if (price !== undefined) this.onLevelDrop(held.level.id, price);
  };

  dispose(): void {
    window.removeEventListener("pointermove", this.move);
    window.removeEventListener("pointerup", this.release);
    const probe = window as unknown as { __btChart?: ReplayChart };
    if (probe.__btChart === this) delete probe.__btChart;
    this.chart.remove();
  }
}
