// The canvas over the main chart that carries the page-drawn layers, redrawn at most once per frame.
import { elem } from "../shell/elem";

export interface OverlayHost {
  // the element the canvas covers
  wrapper: HTMLElement;
  plotSize(): { w: number; h: number };
  hasCandles(): boolean;
  // layers in drawing order, clipped to the plot area
  layers(): Array<(ctx: CanvasRenderingContext2D) => void>;
}

export class ChartOverlay {
  readonly canvas = elem("canvas", { class: "ov" });
  private ctx: CanvasRenderingContext2D | null;
  private ratio = 0;
  private frame = 0;
  lastDrawMs = 0;

  constructor(private host: OverlayHost) {
    host.wrapper.append(this.canvas);
    this.ctx = this.canvas.getContext("2d");
    this.resize();
  }

  schedule(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  resize(): void {
    const ratio = window.devicePixelRatio || 1;
    const { clientWidth, clientHeight } = this.host.wrapper;
    const width = Math.max(1, Math.round(clientWidth * ratio));
    const height = Math.max(1, Math.round(clientHeight * ratio));
    if (width === this.canvas.width && height === this.canvas.height && ratio === this.ratio) return;
    this.ratio = ratio;
    this.canvas.width = width;
    this.canvas.height = height;
    this.canvas.style.width = `${clientWidth}px`;
    this.canvas.style.height = `${clientHeight}px`;
    this.schedule();
  }

  draw(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    const started = performance.now();
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!this.host.hasCandles()) return;
    const { w, h } = this.host.plotSize();
    ctx.save();
    try {
      ctx.beginPath();
      ctx.rect(0, 0, w, h);
      ctx.clip();
      for (const layer of this.host.layers()) layer(ctx);
    } catch (error) {
      console.warn("overlay draw failed", error);
    } finally {
      ctx.restore();
      this.lastDrawMs = performance.now() - started;
    }
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.canvas.remove();
  }
}
