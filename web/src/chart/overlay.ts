// The canvas over the main chart that carries the page-drawn layers, redrawn at most once per frame, with the
// volume profiles and the TPO drawn from the candles; the chart studies mark where each paint starts and ends.
// It covers the plot area only (the top left of the wrapper, up to the price and time axes): the canvas
// edge then clips every layer, where a clip path would make each fill many times slower.
import { elem } from "../shell/elem";
import type { ChartStudies } from "./chart_studies";
import { drawProfiles, type ProfileScene } from "./profile_draw";
import { layerOrder, type ChartLayer, type ChartPane, type ChartSurface } from "./surface";
import { drawTpo } from "./tpo_draw";
import { daySessions, rowTicks, type Session } from "./volume_profile";

export interface OverlayHost {
  // the element whose top left the canvas covers
  wrapper: HTMLElement;
  // decimals of the profiles' price labels
  precision: number;
  plotSize(): { w: number; h: number };
  hasCandles(): boolean;
  // the layers in drawing order, clipped to the plot area; a failure is handed to `failed`
  drawLayers(ctx: CanvasRenderingContext2D, failed: (error: unknown) => void): void;
}

// The volume profile and the TPO follow the clock (their last period grows) without a data change.
const profileRedrawMs = 5000;
const showsProfiles = (view: ChartSurface) => Boolean(view.tab.vpAuto) || Boolean(view.tab.tpo) || view.tab.mode === "tpo";

export class ChartOverlay {
  readonly canvas = elem("canvas", { class: "ov" });
  private ctx: CanvasRenderingContext2D | null;
  private ratio = 0;
  private frame = 0;
  private profileTimer: ReturnType<typeof setInterval>;
  lastDrawMs = 0;
  private destroyed = false;
  readonly layers: readonly ChartLayer[];

  constructor(
    private host: OverlayHost,
    private view: ChartSurface,
    readonly studies: ChartStudies,
  ) {
    host.wrapper.append(this.canvas);
    this.ctx = this.canvas.getContext("2d");
    const layer = (order: number, draw: (ctx: CanvasRenderingContext2D, w: number, h: number) => void): ChartLayer =>
      ({ order, draw: (ctx: CanvasRenderingContext2D, pane: ChartPane) => draw(ctx, pane.plotSize().w, pane.plotSize().h) });
    this.layers = [
      layer(layerOrder.profiles, (ctx, w, h) => this.drawProfiles(ctx, w, h)),
      layer(layerOrder.tpo, (ctx, w, h) => this.drawTpo(ctx, w, h)),
    ];
    this.profileTimer = setInterval(() => showsProfiles(view) && this.schedule(), profileRedrawMs);
    this.resize();
  }

  // A fetch that lands after the view closed may still ask for a frame: its chart is gone.
  schedule(): void {
    if (this.frame || this.destroyed) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  resize(): void {
    if (this.fit()) this.schedule();
  }

  // Follows the plot area and the pixel ratio; true when the canvas changed size, which also clears it.
  private fit(): boolean {
    const ratio = window.devicePixelRatio || 1;
    const { w, h } = this.host.plotSize();
    const width = Math.max(1, Math.round(w * ratio));
    const height = Math.max(1, Math.round(h * ratio));
    if (width === this.canvas.width && height === this.canvas.height && ratio === this.ratio) return false;
    this.ratio = ratio;
    this.canvas.width = width;
    this.canvas.height = height;
    this.canvas.style.width = `${width / ratio}px`;
    this.canvas.style.height = `${height / ratio}px`;
    return true;
  }

  draw(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    const started = performance.now();
    // the price axis widens with its labels without any size change of the wrapper
    this.fit();
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!this.host.hasCandles()) return;
    this.studies.beginPaint();
    this.host.drawLayers(ctx, (error) => console.warn("overlay draw failed", error));
    this.studies.endPaint();
    this.lastDrawMs = performance.now() - started;
  }

  // ---- profiles and TPO, drawn from the candles afresh at every paint

  rowTicks(): number {
    const view = this.view;
    const last = view.candles[view.candles.length - 1];
    const a = last ? view.main.priceToY(last.close) : null;
    const b = last ? view.main.priceToY(last.close + view.meta.tick_size) : null;
    const pxPerTick = a === null || b === null ? null : Math.abs(a - b);
    return rowTicks(pxPerTick, Number(view.tab.vpRowMult) || 1, view.tab.mode === "tpo");
  }

  sessions(): Session[] {
    const view = this.view;
    return daySessions(view.candles, view.visibleBars(), view.tfMs, view.sessionOffsetMs);
  }

  private visibleSession(): Session | null {
    const view = this.view;
    const [first, last] = view.visibleBars();
    const cs = view.candles.slice(first, last + 1);
    if (cs.length === 0) return null;
    return { start: cs[0].time * 1000, end: cs[cs.length - 1].time * 1000 + view.tfMs, cs };
  }

  private profileScene(w: number, h: number): ProfileScene {
    const view = this.view;
    return {
      w, h, tab: view.tab, so: this.studies.so, r: this.rowTicks() * view.meta.tick_size,
      x: (t) => view.timeToX(t), y: (price) => view.main.priceToY(price),
      price: (value) => value.toFixed(this.host.precision), color: (name) => view.color(name),
    };
  }

  drawProfiles(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const visible = this.view.tab.vpMode === "visible";
    const one = visible ? this.visibleSession() : null;
    drawProfiles(ctx, visible ? (one ? [one] : []) : this.sessions(), visible, this.profileScene(w, h));
  }

  drawTpo(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    drawTpo(ctx, this.sessions(), this.view.tfMs, this.profileScene(w, h));
  }

  destroy(): void {
    clearInterval(this.profileTimer);
    this.destroyed = true;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.canvas.remove();
  }
}
