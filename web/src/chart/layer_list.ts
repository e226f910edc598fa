// The layers of one chart view in drawing order, and the pointer's way through them from the top.
import type { ChartLayer, ChartPane, LayerPointer } from "./surface";

const paneOf = (layer: ChartLayer) => layer.pane ?? "main";

export class LayerList {
  private layers: ChartLayer[] = [];
  // the layer that took the press: it gets the moves and the release after it, wherever they land
  private held: ChartLayer | null = null;

  // Keeps the list sorted by order; a layer joins the end of its order.
  add(layer: ChartLayer): () => void {
    let at = this.layers.length;
    while (at > 0 && this.layers[at - 1].order > layer.order) at--;
    this.layers.splice(at, 0, layer);
    return () => this.remove(layer);
  }

  private remove(layer: ChartLayer): void {
    const at = this.layers.indexOf(layer);
    if (at < 0) return;
    this.layers.splice(at, 1);
    if (this.held === layer) this.held = null;
    layer.dispose?.();
  }

  // Each layer in drawing order, for the view's hooks.
  forEach(visit: (layer: ChartLayer) => void): void {
    for (const layer of [...this.layers]) visit(layer);
  }

  // One failing layer does not keep the ones above it off the canvas; `shown` switches layers off.
  draw(ctx: CanvasRenderingContext2D, pane: ChartPane, failed: (error: unknown) => void, shown: (layer: ChartLayer) => boolean = () => true): void {
    for (const layer of this.layers) {
      if (!layer.draw || paneOf(layer) !== pane.id || !shown(layer)) continue;
      ctx.save();
      try {
        layer.draw(ctx, pane);
      } catch (error) {
        failed(error);
      } finally {
        ctx.restore();
      }
    }
  }

  // The topmost layer of the pane that hits the point takes it; true when one did.
  pointer(point: LayerPointer): boolean {
    const held = this.held;
    if (held && point.type !== "down") {
      if (point.type === "up") this.held = null;
      held.pointer?.(point);
      return true;
    }
    this.held = null;
    for (let i = this.layers.length - 1; i >= 0; i--) {
      const layer = this.layers[i];
      if (!layer.pointer || paneOf(layer) !== point.pane.id || !layer.hit?.(point)) continue;
      layer.pointer(point);
      if (point.type === "down") this.held = layer;
      return true;
    }
    return false;
  }

  dispose(): void {
    const layers = this.layers;
    this.layers = [];
    this.held = null;
    for (const layer of layers) layer.dispose?.();
  }
}
