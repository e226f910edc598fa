// The volume profiles and the TPO as one layer row: drawn from the candles afresh at every paint, each at its
// place in the stack. Their last period grows with the clock, so they ask for a frame every few seconds
// while one of them is on, without a data change.
import { drawProfiles, type ProfileScene } from "./profile_draw";
import { studyOptions } from "./study_options";
import { layerOrder, type ChartLayer, type ChartPane, type ChartSurface, type LayerContext } from "./surface";
import { drawTpo } from "./tpo_draw";
import { daySessions, rowTicks, type Session } from "./volume_profile";

const profileRedrawMs = 5000;

export class ProfileLayers implements ChartLayer {
  readonly order = layerOrder.profiles;
  readonly parts: readonly ChartLayer[];
  private timer: ReturnType<typeof setInterval>;

  constructor(
    private chart: ChartSurface,
    private context: LayerContext,
  ) {
    const layer = (order: number, draw: (ctx: CanvasRenderingContext2D, w: number, h: number) => void): ChartLayer =>
      ({ order, draw: (ctx: CanvasRenderingContext2D, pane: ChartPane) => draw(ctx, pane.plotSize().w, pane.plotSize().h) });
    this.parts = [
      layer(layerOrder.profiles, (ctx, w, h) => this.drawProfiles(ctx, w, h)),
      layer(layerOrder.tpo, (ctx, w, h) => this.drawTpo(ctx, w, h)),
    ];
    const shown = () => Boolean(chart.tab.vpAuto) || Boolean(chart.tab.tpo) || chart.tab.mode === "tpo";
    this.timer = setInterval(() => shown() && chart.redraw(), profileRedrawMs);
  }

  private rowTicks(): number {
    const chart = this.chart;
    const last = chart.candles[chart.candles.length - 1];
    const a = last ? chart.main.priceToY(last.close) : null;
    const b = last ? chart.main.priceToY(last.close + chart.meta.tick_size) : null;
    const pxPerTick = a === null || b === null ? null : Math.abs(a - b);
    return rowTicks(pxPerTick, Number(chart.tab.vpRowMult) || 1, chart.tab.mode === "tpo");
  }

  private sessions(): Session[] {
    const chart = this.chart;
    return daySessions(chart.candles, chart.visibleBars(), chart.tfMs, chart.sessionOffsetMs);
  }

  private visibleSession(): Session | null {
    const chart = this.chart;
    const [first, last] = chart.visibleBars();
    const cs = chart.candles.slice(first, last + 1);
    if (cs.length === 0) return null;
    return { start: cs[0].time * 1000, end: cs[cs.length - 1].time * 1000 + chart.tfMs, cs };
  }

  private scene(w: number, h: number): ProfileScene {
    const chart = this.chart;
    return {
      w, h, tab: chart.tab, so: studyOptions(chart.tab), r: this.rowTicks() * chart.meta.tick_size,
      x: (t) => chart.timeToX(t), y: (price) => chart.main.priceToY(price),
      price: (value) => value.toFixed(this.context.precision), color: (name) => chart.color(name),
    };
  }

  private drawProfiles(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const visible = this.chart.tab.vpMode === "visible";
    const one = visible ? this.visibleSession() : null;
    drawProfiles(ctx, visible ? (one ? [one] : []) : this.sessions(), visible, this.scene(w, h));
  }

  private drawTpo(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    drawTpo(ctx, this.sessions(), this.chart.tfMs, this.scene(w, h));
  }

  dispose(): void {
    clearInterval(this.timer);
  }
}
