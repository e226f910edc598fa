// The canvas over the main chart that carries the page-drawn layers, redrawn at most once per frame; the
// chart studies mark where each paint starts and ends.
// It covers the plot area only (the top left of the wrapper, up to the price and time axes): the canvas
// edge then clips every layer, where a clip path would make each fill many times slower.
import { elem } from "../shell/elem";
import type { ChartStudies } from "./chart_studies";
import type { ChartSurface } from "./surface";

// the layers in drawing order, clipped to the plot area; a failure is handed to `failed`
type DrawLayers = (ctx: CanvasRenderingContext2D, failed: (error: unknown) => void) => void;

export class ChartOverlay {
  readonly canvas = elem("canvas", { class: "ov" });
  private ctx: CanvasRenderingContext2D | null;
  private ratio = 0;
  private frame = 0;
  lastDrawMs = 0;
  private destroyed = false;

  // the canvas sits at the top left of the surface's wrapper
  constructor(
    private view: ChartSurface,
    private drawLayers: DrawLayers,
    readonly studies: ChartStudies,
  ) {
    view.wrapper.append(this.canvas);
    this.ctx = this.canvas.getContext("2d");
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
    const { w, h } = this.view.main.plotSize();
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
    if (this.view.candles.length === 0) return;
    this.studies.beginPaint();
    this.drawLayers(ctx, (error) => console.warn("overlay draw failed", error));
    this.studies.endPaint();
    this.lastDrawMs = performance.now() - started;
  }

  destroy(): void {
    this.destroyed = true;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.canvas.remove();
  }
}
