// The chart studies that need live data beyond candles and footprints: the order book, liquidations, bar
// statistics and open interest, fetched on a one-second tick, kept per chart view and drawn as overlay
// layers, with short values for the legend.
import type { Tab } from "../shell/ui_state";
import { elem } from "../shell/elem";
import { drawHeat, type PlotScene } from "./book_heat";
import { drawDepth, drawProfile } from "./book_depth";
import { autoBucket, bookLegend, BookState, type BookAnswer } from "./book_state";
import { barStatMap, barStatText, type BarStat, type BarStatRow } from "./bar_stats";
import type { ChartCandle } from "./candles";
import { errorText } from "../shell/error_text";
import { studyHidden } from "./layer_table";
import { drawLiqHeat, liquidationLevels, liveLevelCount, noOiHistory, type LiqLevel, type OiPoint } from "./liq_heat";
import { countedLiqs, drawLiqs, fillLiqFeed, liqGroups, liqLegend, type LiqRow } from "./liquidations";
import { drawSessions, sessionBoxes, type SessionBox } from "./sessions";
import { StudyNotes } from "./study_notes";
import { ChartAlerts } from "../alerts/chart_alerts";
import type { AlertDef } from "../alerts/alert_kinds";
import { studyOptions, type StudyOptions } from "./study_options";
import { layerOrder, type ChartLayer, type ChartPane, type ChartSurface, type LayerContext } from "./surface";

const tickMs = 1000;
const liveLevels = 600;
const barStatsSpanMs = 345600000;
const lhRetryMs = 20000;
const hourMs = 3600000;
const dayMs = 86400000;

// the tab's flag and legend key of each study
const studies = {
  obHeat: "obheat", obDepth: "obdepth", obProf: "obprof", liqs: "liqs", liqHeat: "liqheat", barStats: "barstats",
  sessions: "sessions",
} as const;

// One layer row for them all: the studies take the hooks, and their parts draw at their places in the stack.
export class ChartStudies implements ChartLayer {
  readonly order = layerOrder.sessions;
  n = 0;
  private symbol = "";
  readonly book = new BookState();
  liqRows: LiqRow[] = [];
  barStats = new Map<number, BarStat>();
  bsStart = 0;
  hoverBar: ChartCandle | null = null;
  lh: LiqLevel[] = [];
  lhKey = "";
  lhMsg = "";
  lhAt = 0;
  private lhBusy = false;
  private sessionCache = { key: "", boxes: [] as SessionBox[] };
  readonly notes = new StudyNotes();
  readonly alertLines: ChartAlerts;
  private feed: HTMLElement | null = null;
  private timer: ReturnType<typeof setInterval>;
  readonly parts: readonly ChartLayer[];

  constructor(
    private view: ChartSurface,
    private context: LayerContext,
  ) {
    this.timer = setInterval(() => this.tick(), tickMs);
    this.alertLines = new ChartAlerts(view, context);
    const layer = (order: number, draw: (ctx: CanvasRenderingContext2D, w: number, h: number) => void): ChartLayer =>
      ({ order, draw: (ctx: CanvasRenderingContext2D, pane: ChartPane) => {
        const { w, h } = pane.plotSize();
        draw(ctx, w, h);
      } });
    this.parts = [
      layer(layerOrder.sessions, (ctx, w, h) => this.drawSessions(ctx, w, h)),
      layer(layerOrder.obHeat, (ctx, w, h) => drawHeat(ctx, this.book, this.so, this.scene(w, h))),
      layer(layerOrder.liqHeat, (ctx, w, h) => drawLiqHeat(ctx, this.lh, this.lhMsg, this.so, this.scene(w, h))),
      layer(layerOrder.liquidations, (ctx, w, h) => this.drawLiqs(ctx, w, h)),
      layer(layerOrder.obProfile, (ctx, w, h) => drawProfile(ctx, this.book, this.so, this.scene(w, h))),
      layer(layerOrder.obDepth, (ctx, w, h) => this.drawDepth(ctx, w, h)),
      layer(layerOrder.notes, (ctx, _w, h) => this.flushNotes(ctx, h)),
      this.alertLines.layer,
    ];
  }

  get tab(): Tab {
    return this.view.tab;
  }

  get so(): StudyOptions {
    return studyOptions(this.view.tab);
  }

  active(flag: keyof typeof studies): boolean {
    return Boolean(this.tab[flag]) && !studyHidden(this.tab, studies[flag]);
  }

  private price = (value: number) => value.toFixed(this.context.precision);

  private scene(w: number, h: number): PlotScene {
    const view = this.view;
    return {
      w, h, now: view.now(),
      x: (t) => view.timeToX(t),
      y: (price) => view.main.priceToY(price),
      note: (text) => this.notes.note(text),
    };
  }

  // ---- the tick

  tick(): void {
    const view = this.view;
    if (!view.alive || view.candles.length === 0) return;
    if (view.symbol !== this.symbol) {
      this.forget();
      this.symbol = view.symbol;
    }
    this.n++;
    if (this.active("obHeat") || this.active("obDepth") || this.active("obProf")) void this.pollBook();
    if (this.active("liqs") && this.n % 5 === 1) void this.fetchLiqs();
    if (this.active("barStats") && this.n % 3 === 1) void this.fetchBarStats();
    if (this.tab.alertsChart !== false && this.n % 3 === 1) void this.fetchAlerts();
    const lhDue = this.n % 30 === 2 || this.lh.length === 0;
    if (this.active("liqHeat") && !this.lhBusy && view.now() - this.lhAt > lhRetryMs && lhDue) void this.computeLh();
    if (!this.tab.liqs) this.removeFeed();
  }

  private forget(): void {
    this.book.forget();
    this.liqRows = [];
    this.barStats = new Map();
    this.bsStart = 0;
    this.lh = [];
    this.lhKey = "";
    this.lhMsg = "";
    this.hoverBar = null;
    this.alertLines.forget();
  }

  // A change of the book studies' settings starts the history afresh.
  bookChanged(): void {
    this.book.reset();
    this.view.redraw();
  }

  valText(key: string): string | undefined {
    return this.view.valText(key);
  }

  // ---- order book

  async pollBook(): Promise<void> {
    const view = this.view;
    const book = this.book;
    if (book.busy) return;
    book.busy = true;
    const symbol = view.symbol;
    try {
      const so = this.so;
      const mid = book.mid || view.candles[view.candles.length - 1]?.close || 0;
      const range = Number(so.obRange) / 100;
      const bucket = autoBucket(Number(so.obBucket), range, mid, view.meta.tick_size);
      book.ask(bucket);
      const answer = (await view.api.bookPoll(symbol, bucket, range, book.since(), liveLevels)) as BookAnswer | null;
      if (!view.alive || view.symbol !== symbol || this.symbol !== symbol) return;
      book.take(answer ?? {}, view.now());
      const legend = bookLegend(book);
      for (const key of [studies.obHeat, studies.obDepth, studies.obProf]) view.setStudyVal(key, legend);
      view.redraw();
    } catch (error) {
      book.bookNote = errorText(error);
      view.redraw();
    } finally {
      book.busy = false;
    }
  }

  private drawDepth(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const view = this.view;
    const colors = { up: view.color("up"), down: view.color("down"), bg: view.color("bg"), text: view.color("text"), mono: view.color("mono") };
    drawDepth(ctx, this.book, this.so, { ...this.scene(w, h), colors, price: this.price, profileShown: this.active("obProf") });
  }

  // ---- liquidations

  async fetchLiqs(): Promise<void> {
    const view = this.view;
    const symbol = view.symbol;
    try {
      const answer = (await view.api.liquidations(symbol, view.now() - Number(this.so.liqHours) * hourMs)) as { rows?: LiqRow[] } | null;
      if (!view.alive || this.symbol !== symbol) return;
      this.liqRows = answer?.rows ?? [];
      view.setStudyVal(studies.liqs, liqLegend(countedLiqs(this.liqRows, this.so)));
      view.redraw();
      this.updateFeed();
    } catch {
      // the rows and the legend value of the last fetch stay
    }
  }

  updateFeed(): void {
    if (!this.tab.liqs || !this.so.liqFeed) {
      this.removeFeed();
      return;
    }
    if (!this.feed) {
      this.feed = elem("div", { class: "liqfeed" });
      this.view.wrapper.append(this.feed);
    }
    fillLiqFeed(this.feed, countedLiqs(this.liqRows, this.so), this.so, this.price);
  }

  private removeFeed(): void {
    this.feed?.remove();
    this.feed = null;
  }

  private drawLiqs(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const groups = liqGroups(countedLiqs(this.liqRows, this.so), this.view.tfMs);
    drawLiqs(ctx, groups, this.so, { ...this.scene(w, h), text: this.view.color("text"), mono: this.view.color("mono") });
  }

  // ---- bar statistics

  async fetchBarStats(): Promise<void> {
    const view = this.view;
    const symbol = view.symbol;
    const first = view.candles[0];
    if (!first) return;
    const now = view.now();
    try {
      const from = Math.max(first.time * 1000, now - barStatsSpanMs);
      const answer = (await view.api.barStats(symbol, Math.max(1, Math.round(view.tfMin)), from, now + view.tfMs, view.mask)) as
        { bars?: BarStatRow[]; buffer_start?: number } | null;
      if (!view.alive || this.symbol !== symbol) return;
      this.barStats = barStatMap(answer?.bars ?? []);
      this.bsStart = answer?.buffer_start ?? 0;
      this.updateBarVal();
    } catch {
      // the statistics of the last fetch stay
    }
  }

  onCross(candle: ChartCandle | undefined): void {
    this.hoverBar = candle ?? null;
    if (this.active("barStats")) this.updateBarVal();
  }

  updateBarVal(): void {
    const view = this.view;
    const candle = this.hoverBar ?? view.candles[view.candles.length - 1];
    if (!candle) return;
    view.setStudyVal(studies.barStats, barStatText(candle, this.barStats, this.bsStart, view.tfMs, this.so, this.price));
  }

  // ---- liquidation heat

  async computeLh(): Promise<void> {
    const view = this.view;
    const so = this.so;
    const candles = view.candles;
    const key = JSON.stringify([view.symbol, view.tfMs, candles.length, so.lev5, so.lev10, so.lev25, so.lev50, so.lev100, so.lhMmr, so.lhDays]);
    this.lhAt = view.now();
    if (key === this.lhKey || candles.length === 0) return;
    this.lhBusy = true;
    const symbol = view.symbol;
    try {
      const from = Math.max(candles[0].time * 1000 - hourMs, view.now() - Number(so.lhDays) * dayMs);
      const answer = await view.api.oiSeries(symbol, from, true);
      if (!view.alive || this.symbol !== symbol) return;
      const points = ((Array.isArray(answer) ? answer : []) as OiPoint[])
        .filter((point) => point.exchange === "binance")
        .sort((a, b) => a.ts - b.ts);
      this.lhKey = key;
      if (points.length < 3) {
        this.lhMsg = noOiHistory;
        this.lh = [];
      } else {
        this.lh = liquidationLevels(view.candles, view.tfMs, points, so);
        this.lhMsg = "";
        view.setStudyVal(studies.liqHeat, `ESTIMATE · ${liveLevelCount(this.lh)} live levels`);
      }
      view.redraw();
    } catch (error) {
      this.lhMsg = errorText(error);
    } finally {
      this.lhBusy = false;
    }
  }

  // ---- sessions

  sessions(): SessionBox[] {
    const view = this.view;
    const so = this.so;
    const candles = view.candles;
    const last = candles[candles.length - 1];
    const key = JSON.stringify([candles.length, last?.high, last?.low, last?.close, view.tfMs, so.sessDays, so.sessList]);
    if (key !== this.sessionCache.key) {
      this.sessionCache = { key, boxes: sessionBoxes(candles, view.tfMs, so, (t) => view.logicalOf(t)) };
    }
    return this.sessionCache.boxes;
  }

  private drawSessions(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const view = this.view;
    drawSessions(ctx, this.sessions(), {
      so: this.so, w, h, x: (t) => view.timeToX(t), y: (price) => view.main.priceToY(price), price: this.price,
      font: view.color("font"),
    });
  }

  // ---- alerts

  get alerts(): readonly AlertDef[] {
    return this.alertLines.alerts;
  }

  fetchAlerts(): Promise<void> {
    return this.alertLines.fetchAlerts();
  }

  drawAlerts(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    this.alertLines.drawAlerts(ctx, w, h);
  }

  // ---- notes

  // Emptied before the first layer of each paint.
  beginPaint(): void {
    this.notes.clear();
    this.alertLines.beginPaint();
  }

  endPaint(): void {
    this.alertLines.endPaint();
  }

  private flushNotes(ctx: CanvasRenderingContext2D, h: number): void {
    const view = this.view;
    this.notes.flush(ctx, h, { bg: view.color("bg"), dim: view.color("dim"), font: view.color("font") });
  }

  dispose(): void {
    clearInterval(this.timer);
    this.removeFeed();
  }
}

