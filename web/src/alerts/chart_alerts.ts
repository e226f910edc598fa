// The alerts of the chart's symbol as a layer of the chart: fetched every third study tick, painted over
// the drawings on their canvas (on the chart's own canvas while there is no drawing layer), and dragged or
// deleted with the mouse or a finger.
import { studyHidden } from "../chart/layer_table";
import { studyOptions } from "../chart/study_options";
import { layerOrder, type ChartLayer, type ChartSurface, type LayerContext, type LayerPointer } from "../chart/surface";
import type { Tab } from "../shell/ui_state";
import type { AlertDef } from "./alert_kinds";
import { alertAt, mouseTolerance, movedAlert, paintAlerts, priceLines, touchTolerance, type AlertDrag, type AlertHit, type AlertScene } from "./alert_lines";
import { alertTags, AlertTags, type AlertTag } from "./alert_tags";

// What the drawing layer tells the alerts: a drawing under the point wins the press and the cursor, and
// nothing is taken while a tool is armed or a drawing is being made.
export interface DrawingSeam {
  at(point: LayerPointer): boolean;
  busy(): boolean;
}

// The drawing layer's canvas: what it paints after the drawings, and a repaint of it.
export interface DrawingCanvas {
  paintAfter(paint: (ctx: CanvasRenderingContext2D, w: number, h: number) => void): void;
  schedule(): void;
}

// the chart's own controls over the plot, whose presses are theirs
const ignoredClasses = [".dtoolbar", ".lstack", ".sbox", ".cplus", ".pick-banner"].join(",");
const noDrawings: DrawingSeam = { at: () => false, busy: () => false };

export const alertsShown = (tab: Tab) => tab.alertsChart !== false && !studyHidden(tab, "alerts");

export class ChartAlerts {
  alerts: AlertDef[] = [];
  alertDrag: AlertDrag | null = null;
  alHits: AlertHit[] = [];
  alTouch = false;
  drawings: DrawingSeam = noDrawings;
  // attached by the chart view to its main series
  readonly tags = new AlertTags();
  private painted: AlertTag[] = [];
  private cursorSet = false;
  private canvas: DrawingCanvas | null = null;
  readonly layer: ChartLayer;

  constructor(
    private view: ChartSurface,
    private context: LayerContext,
  ) {
    this.layer = {
      order: layerOrder.alerts,
      draw: (ctx, pane) => {
        if (this.canvas) return;
        const { w, h } = pane.plotSize();
        this.drawAlerts(ctx, w, h);
      },
      hit: (point) => this.hit(point),
      pointer: (point) => this.pointer(point),
    };
  }

  // From now on the lines and their tags are painted on the drawing canvas, after the drawings; every paint of
  // the chart repaints that canvas too.
  paintOn(canvas: DrawingCanvas): void {
    this.canvas = canvas;
    canvas.paintAfter((ctx, w, h) => {
      this.painted = [];
      this.drawAlerts(ctx, w, h);
      this.tags.show(this.painted);
    });
  }

  forget(): void {
    this.alerts = [];
    this.alertDrag = null;
    this.alHits = [];
  }

  async fetchAlerts(): Promise<void> {
    const view = this.view;
    const symbol = view.symbol;
    try {
      const list = await view.api.alertsList();
      if (!view.alive || view.symbol !== symbol) return;
      this.alerts = list.filter((alert) => alert.symbol === symbol);
      view.redraw();
    } catch {
      // the lines keep their last state
    }
  }

  drawAlerts(ctx: CanvasRenderingContext2D, w: number, h: number): void {
    const view = this.view;
    if (!alertsShown(view.tab)) {
      this.alHits = [];
      return;
    }
    const price = (value: number) => value.toFixed(this.context.precision);
    const scene: AlertScene = {
      w, h, so: studyOptions(view.tab), lastPrice: view.lastPrice,
      y: (at) => view.main.priceToY(at), price, color: (name) => view.color(name),
    };
    const lines = priceLines(this.alerts, this.alertDrag, scene);
    this.alHits = paintAlerts(ctx, lines, this.alerts, scene);
    this.painted = alertTags(lines, price);
  }

  // A paint of the chart that leaves the layer out, as with the tab's lines off, leaves no tags.
  beginPaint(): void {
    if (this.canvas) {
      this.canvas.schedule();
      return;
    }
    this.painted = [];
  }

  endPaint(): void {
    if (!this.canvas) this.tags.show(this.painted);
  }

  private at(point: LayerPointer): AlertHit | null {
    const touch = point.event.pointerType === "touch";
    return alertAt(this.alHits, point.x, point.y, touch ? touchTolerance : mouseTolerance, point.pane.plotSize());
  }

  // Only a press is taken; moves over a line or a cross only set the cursor, so the crosshair still follows.
  private hit(point: LayerPointer): boolean {
    if (!alertsShown(this.view.tab) || this.drawings.busy()) return false;
    const target = point.event.target;
    if (target instanceof Element && target.closest(ignoredClasses)) return false;
    const found = this.at(point);
    if (point.type === "move") {
      this.hover(found && !this.drawings.at(point) ? found : null);
      return false;
    }
    if (point.type !== "down" || !found) return false;
    if (point.event.pointerType === "mouse" && point.event.button !== 0) return false;
    return !this.drawings.at(point);
  }

  private hover(found: AlertHit | null): void {
    const style = this.view.wrapper.style;
    if (found) {
      style.cursor = found.kind === "del" ? "pointer" : "ns-resize";
      this.cursorSet = true;
    } else if (this.cursorSet) {
      style.cursor = "";
      this.cursorSet = false;
    }
  }

  private pointer(point: LayerPointer): void {
    const view = this.view;
    if (point.type === "down") {
      const found = this.at(point);
      if (found?.kind === "del") {
        void this.remove(found.id);
        return;
      }
      const alert = this.alerts.find((candidate) => candidate.id === found?.id);
      if (!alert) return;
      this.alertDrag = { id: alert.id, price: Number(alert.params.price) };
      this.alTouch = point.event.pointerType === "touch";
      return;
    }
    const drag = this.alertDrag;
    if (!drag) return;
    if (point.price !== null) drag.price = Number(point.price.toFixed(this.context.precision));
    if (point.type === "move") {
      view.redraw();
      return;
    }
    this.alertDrag = null;
    this.alTouch = false;
    view.redraw();
    const alert = this.alerts.find((candidate) => candidate.id === drag.id);
    const moved = alert && movedAlert(alert, drag.price, view.lastPrice);
    if (moved) void this.commit(moved);
  }

  private async remove(id: string): Promise<void> {
    try {
      await this.view.api.alertDelete(id);
    } catch {
      // a failed delete leaves the line; the next fetch shows what the back end holds
    }
    await this.fetchAlerts();
  }

  private async commit(moved: AlertDef): Promise<void> {
    this.alerts = this.alerts.map((alert) => (alert.id === moved.id ? moved : alert));
    this.view.redraw();
    try {
      await this.view.api.alertSave(moved);
    } catch {
      // the next fetch puts the line back where the back end has it
    }
    await this.fetchAlerts();
  }
}
