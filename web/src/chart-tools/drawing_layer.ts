// The drawing layer of one chart view: a transparent canvas over the chart wrapper on which the tab's
// drawings are painted in chart coordinates, the pointer, touch and keyboard input that creates, selects,
// drags and edits them, the measurement, and the undo history of the list.
import "./drawing.css";
import { layerOrder, type ChartLayer, type ChartSurface, type LayerContext } from "../chart/surface";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { drawingsOf, fitToDraw, newDrawing, tools, type Drawing, type Pt } from "./drawing";
import { DrawingToolbar, type ToolbarHost } from "./drawing_toolbar";
import { duplicateOf } from "./edits";
import { hitTest, screenPts, type Hit, type Projection } from "./geometry";
import { anchorAt, type AnchorView } from "./magnet";
import { paintDrawing, paintList } from "./paint";
import { paintMeasure, type MeasureScene } from "./paint_measure";
import { priceTag } from "./price_tags";
import { History, setTool, toolState, type ToolLayer } from "./tool_state";

declare module "../shell/hooks" {
  interface ShellHooks {
    // the drawing's properties window
    drawingStyle?: (view: ChartSurface, drawing: Drawing) => void;
  }
}

interface Drag {
  id: string;
  kind: "pt" | "body";
  i: number;
  last: Pt;
  moved: boolean;
}

interface Pos {
  x: number;
  y: number;
}

const finishPx = 6;
// time and price conversions there and back leave sub-pixel noise
const noisePx = 1e-6;
const tapMs = 400;
const tapMovePx = 10;
const isTextField = (el: EventTarget | null) => el instanceof HTMLElement && (el.closest("input, select, textarea") !== null || el.isContentEditable);

export class DrawingLayer implements ChartLayer, ToolLayer, ToolbarHost {
  readonly order = layerOrder.drawings;
  readonly canvas = elem("canvas", { class: "draw" });
  private ctx: CanvasRenderingContext2D | null;
  selected: string | null = null;
  hover: Hit | null = null;
  creating: Drawing | null = null;
  clickMode = false;
  dragging: Drag | null = null;
  measure: { a: Pt; b: Pt } | null = null;
  private tap: { x: number; y: number; at: number; hit: string | null } | null = null;
  private touching = false;
  private readonly hist = new History();
  private ratio = 0;
  private frame = 0;
  private mapping: number[] = [];
  private destroyed = false;
  private readonly resizer: ResizeObserver;
  readonly toolbar: DrawingToolbar;
  private readonly unlisten: (() => void)[] = [];
  private after: ((ctx: CanvasRenderingContext2D, w: number, h: number) => void) | null = null;

  constructor(
    readonly chart: ChartSurface,
    private readonly context: LayerContext,
  ) {
    chart.wrapper.append(this.canvas);
    this.ctx = this.canvas.getContext("2d");
    toolState.layer = this;
    (window as unknown as { __draw?: DrawingLayer }).__draw = this;
    this.toolbar = new DrawingToolbar(this);
    this.snapshot();
    this.resize();
    const wrap = chart.wrapper;
    const capture = { capture: true };
    const touch = { capture: true, passive: false };
    this.listen(wrap, "mousedown", this.onMouseDown, capture);
    this.listen(window, "mousemove", this.onMouseMove, capture);
    this.listen(window, "mouseup", this.onMouseUp, capture);
    this.listen(wrap, "dblclick", this.onDoubleClick, capture);
    this.listen(wrap, "contextmenu", this.onContextMenu, capture);
    this.listen(wrap, "touchstart", this.onTouchStart, touch);
    this.listen(wrap, "touchmove", this.onTouchMove, touch);
    this.listen(wrap, "touchend", this.onTouchEnd, touch);
    this.listen(wrap, "touchcancel", this.onTouchCancel, touch);
    this.listen(window, "keydown", this.onKey, {});
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(wrap);
    this.unlisten.push(context.onFrame(this.watch));
  }

  private listen<E extends Event>(target: EventTarget, type: string, fn: (event: E) => void, options: AddEventListenerOptions): void {
    target.addEventListener(type, fn as EventListener, options);
    this.unlisten.push(() => target.removeEventListener(type, fn as EventListener, options));
  }

  get list(): unknown[] {
    return drawingsOf(this.chart.tab);
  }

  find(id: string | null): Drawing | undefined {
    if (id === null) return undefined;
    return this.list.find((d): d is Drawing => fitToDraw(d) && d.id === id);
  }

  projection(): Projection {
    const chart = this.chart;
    const { w, h } = chart.main.plotSize();
    return { x: (t) => chart.timeToX(t), y: (p) => chart.main.priceToY(p), w, h };
  }

  hitTest(x: number, y: number): Hit | null {
    return hitTest(this.list, x, y, this.projection(), this.selected);
  }

  // For the alert lines: a drawing under the point wins the press, and nothing is
  // theirs while a tool is armed or a drawing is being made.
  pressSeam(): { at(point: { x: number; y: number }): boolean; busy(): boolean } {
    return { at: (point) => this.hitTest(point.x, point.y) !== null, busy: () => toolState.tool !== null || this.creating !== null };
  }

  // Its canvas and toolbar go over everything the view built with it.
  raise(): void {
    this.chart.wrapper.append(this.canvas, this.toolbar.frame.el);
  }

  // What is painted over the drawings, in the plot's coordinates (the alert lines).
  paintAfter(paint: (ctx: CanvasRenderingContext2D, w: number, h: number) => void): void {
    this.after = paint;
    this.schedule();
  }

  // ---- frames

  schedule(): void {
    if (this.frame || this.destroyed || !this.chart.alive) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (!this.destroyed && this.chart.alive) this.draw();
    });
  }

  resize(): void {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.chart.wrapper.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.chart.wrapper.clientHeight * ratio));
    if (width === this.canvas.width && height === this.canvas.height && ratio === this.ratio) return;
    this.ratio = ratio;
    this.canvas.width = width;
    this.canvas.height = height;
    this.schedule();
  }

  // Scrolling, zooming and a moving price scale change where chart coordinates land; a cheap probe of the
  // mapping each frame asks for a redraw only when it moved.
  private watch = () => {
    if (this.destroyed) return;
    const chart = this.chart;
    const last = chart.candles[chart.candles.length - 1];
    const { w, h } = chart.main.plotSize();
    const mapping = last ? [chart.timeToX(last.time * 1000) ?? Number.NaN, chart.main.priceToY(last.close) ?? Number.NaN, chart.main.priceToY(last.close * 1.01) ?? Number.NaN, last.close, w, h] : [w, h];
    if (mapping.length !== this.mapping.length || mapping.some((value, index) => !Object.is(value, this.mapping[index]))) {
      this.mapping = mapping;
      this.schedule();
    }
  };

  private scene(): MeasureScene {
    const chart = this.chart;
    const proj = this.projection();
    const color = (name: string) => chart.color(name);
    const last = chart.candles[chart.candles.length - 1];
    return {
      proj,
      precision: this.context.precision,
      tick: chart.meta.tick_size || 10 ** -this.context.precision,
      tfMs: chart.tfMs,
      candles: chart.candles,
      logicalOf: (t) => chart.logicalOf(t),
      theme: {
        bg: color("bg"), text: color("text"), dim: color("dim"), accent: color("accent"), up: color("up"), down: color("down"),
        poc: color("poc"), font: color("font"), mono: color("mono"),
      },
      area: { w: proj.w, axisW: this.context.priceScaleWidth(), liveY: last ? chart.main.priceToY(last.close) : null, mono: color("mono") },
      timeAxisH: Math.max(0, chart.main.el.clientHeight - proj.h),
      timeText: (ms) => this.context.crosshairText(ms / 1000),
    };
  }

  draw(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (this.chart.candles.length === 0) {
      this.toolbar.sync();
      return;
    }
    ctx.translate(this.chart.main.el.offsetLeft, this.chart.main.el.offsetTop);
    const scene = this.scene();
    const { w, h } = scene.proj;
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, w, h);
    ctx.clip();
    const shown = paintList(ctx, this.list, scene, this.selected);
    if (this.creating && this.creating.type !== "measure") paintDrawing(ctx, this.creating, scene, true);
    this.after?.(ctx, w, h);
    ctx.restore();
    const measure = this.creating?.type === "measure" ? { a: this.creating.pts[0], b: this.creating.pts[1] } : this.measure;
    if (measure) paintMeasure(ctx, measure.a, measure.b, scene);
    this.toolbar.sync();
    this.paintTags(ctx, shown, scene);
  }

  private paintTags(ctx: CanvasRenderingContext2D, shown: Drawing[], scene: MeasureScene): void {
    const text = (p: number) => p.toFixed(scene.precision);
    const sel = shown.find((d) => d.id === this.selected);
    if (sel && !["hline", "hray", "brush", "text"].includes(sel.type)) {
      for (const pt of sel.pts) {
        const y = scene.proj.y(pt.p);
        if (y !== null) priceTag(ctx, scene.area, y, text(pt.p), "#d1d4dc", "#131722");
      }
    }
    for (const d of shown) {
      if (d.type !== "hline" && d.type !== "hray") continue;
      const y = scene.proj.y(d.pts[0].p);
      if (y !== null) priceTag(ctx, scene.area, y, text(d.pts[0].p), d.color, "#ffffff");
    }
  }

  // ---- input

  private pos(clientX: number, clientY: number): Pos {
    const box = this.chart.main.el.getBoundingClientRect();
    return { x: clientX - box.left, y: clientY - box.top };
  }

  private inPlot({ x, y }: Pos): boolean {
    const { w, h } = this.chart.main.plotSize();
    return x >= 0 && y >= 0 && x <= w && y <= h;
  }

  private anchor({ x, y }: Pos, snap: boolean): Pt {
    const chart = this.chart;
    const anchors: AnchorView = {
      candles: chart.candles, xToTime: (t) => chart.xToTime(t), logicalOf: (t) => chart.logicalOf(t),
      yToPrice: (py) => chart.main.yToPrice(py), priceToY: (price) => chart.main.priceToY(price),
    };
    return anchorAt(anchors, x, y, snap && toolState.magnet);
  }

  // A press inside the plot; true when the layer took it.
  private press(at: Pos, shift: boolean, target: EventTarget | null): boolean {
    const el = target instanceof Element ? target : null;
    if (el?.closest(".dtoolbar") || !this.inPlot(at)) return false;
    if (!toolState.tool && !this.creating && el?.closest(".lstack")) return false;
    if (this.measure && !this.creating) {
      this.measure = null;
      this.schedule();
      return true;
    }
    if (shift && !toolState.tool && !this.creating) setTool("measure");
    const tool = toolState.tool;
    if (tool) {
      this.place(tool, this.anchor(at, tool !== "brush"));
      return true;
    }
    const hit = this.hitTest(at.x, at.y);
    if (!hit) {
      if (this.selected !== null) this.select(null);
      return false;
    }
    this.select(hit.id);
    const d = this.find(hit.id);
    if (d && !d.locked) this.dragging = { id: hit.id, kind: hit.kind, i: hit.i, last: this.anchor(at, false), moved: false };
    return true;
  }

  private place(tool: string, a: Pt): void {
    const creating = this.creating;
    if (!creating) {
      const d = newDrawing(tool, a);
      if (tools[tool].points === 1) return this.finish(d);
      d.pts.push({ ...a });
      this.creating = d;
      if (tool !== "measure") this.selected = d.id;
      this.clickMode = false;
    } else if (creating.type === "fibext") {
      if (creating.pts.length === 2) {
        creating.pts[1] = a;
        creating.pts.push({ ...a });
      } else {
        creating.pts[2] = a;
        return this.finish(creating);
      }
    } else if (this.clickMode) {
      creating.pts[creating.pts.length - 1] = a;
      return this.finish(creating);
    }
    this.schedule();
  }

  private move(at: Pos, held: boolean): void {
    const creating = this.creating;
    if (creating) {
      if (creating.type === "brush") {
        if (held) creating.pts.push(this.anchor(at, false));
      } else {
        creating.pts[creating.pts.length - 1] = this.anchor(at, true);
      }
      this.schedule();
      return;
    }
    const drag = this.dragging;
    if (drag) {
      const d = this.find(drag.id);
      if (!d) return;
      if (drag.kind === "pt") {
        d.pts[drag.i] = this.anchor(at, true);
      } else {
        const a = this.anchor(at, false);
        const [dt, dp] = [a.t - drag.last.t, a.p - drag.last.p];
        d.pts = d.pts.map((pt) => ({ t: pt.t + dt, p: pt.p + dp }));
        drag.last = a;
      }
      drag.moved = true;
      this.schedule();
      return;
    }
    this.hoverAt(at);
  }

  private hoverAt(at: Pos): void {
    const hit = toolState.tool || !this.inPlot(at) ? null : this.hitTest(at.x, at.y);
    const same = (a: Hit | null, b: Hit | null) => a?.id === b?.id && a?.kind === b?.kind && a?.i === b?.i;
    if (same(hit, this.hover)) return;
    this.hover = hit;
    this.syncCursor();
    this.schedule();
  }

  syncCursor(): void {
    const hit = this.hover;
    this.chart.wrapper.style.cursor = toolState.tool ? "crosshair" : hit?.kind === "pt" ? "grab" : hit ? "pointer" : "";
  }

  private release(): void {
    const creating = this.creating;
    if (creating) {
      if (creating.type === "brush") {
        if (creating.pts.length > 2) this.finish(creating);
        else this.dropCreation();
      } else if (creating.type !== "fibext") {
        const pts = screenPts(creating.pts.slice(0, 2), this.projection());
        const far = pts !== null && Math.hypot(pts[1].x - pts[0].x, pts[1].y - pts[0].y) > finishPx + noisePx;
        if (far) this.finish(creating);
        else this.clickMode = true;
      }
      this.schedule();
      return;
    }
    const drag = this.dragging;
    this.dragging = null;
    if (drag?.moved) this.edited();
    if (drag) this.schedule();
  }

  private finish(d: Drawing): void {
    this.creating = null;
    this.clickMode = false;
    if (d.type === "measure") {
      this.measure = { a: d.pts[0], b: d.pts[1] };
      this.selected = null;
    } else {
      this.list.push(d);
      this.selected = d.id;
      this.edited();
    }
    setTool(null);
    this.syncCursor();
    this.schedule();
  }

  private dropCreation(): void {
    if (this.creating && this.selected === this.creating.id) this.selected = null;
    this.creating = null;
    this.clickMode = false;
    this.schedule();
  }

  private consume(event: Event): void {
    event.preventDefault();
    event.stopPropagation();
  }

  private onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    if (this.press(this.pos(event.clientX, event.clientY), event.shiftKey, event.target)) this.consume(event);
  };

  private onMouseMove = (event: MouseEvent) => {
    this.move(this.pos(event.clientX, event.clientY), (event.buttons & 1) === 1);
  };

  private onMouseUp = (event: MouseEvent) => {
    if (event.button === 0 && (this.creating || this.dragging)) this.release();
  };

  private openProperties(event: MouseEvent): boolean {
    if ((event.target as Element | null)?.closest?.(".dtoolbar")) return false;
    const at = this.pos(event.clientX, event.clientY);
    const hit = this.inPlot(at) ? this.hitTest(at.x, at.y) : null;
    const d = hit ? this.find(hit.id) : undefined;
    if (!d) return false;
    this.consume(event);
    this.select(d.id);
    shellHooks.drawingStyle?.(this.chart, d);
    return true;
  }

  private onDoubleClick = (event: MouseEvent) => {
    this.openProperties(event);
  };

  private onContextMenu = (event: MouseEvent) => {
    if (this.openProperties(event)) return;
    const at = this.pos(event.clientX, event.clientY);
    const open = shellHooks.openAlertFor;
    if (!open || document.body.classList.contains("mobile") || toolState.tool || !this.inPlot(at)) return;
    this.consume(event);
    open(this.chart.main.yToPrice(at.y) ?? 0);
  };

  private onKey = (event: KeyboardEvent) => {
    if (isTextField(event.target) || isTextField(document.activeElement)) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    const sel = this.find(this.selected);
    if (event.key === "Escape") {
      this.measure = null;
      this.cancel();
      setTool(null);
      this.select(null);
    } else if (mod && key === "z") {
      event.preventDefault();
      if (event.shiftKey) this.redo();
      else this.undo();
    } else if ((event.key === "Delete" || event.key === "Backspace") && sel && !sel.locked) {
      event.preventDefault();
      this.remove(sel.id);
    } else if (mod && key === "d" && sel) {
      event.preventDefault();
      this.duplicate(sel.id);
    }
  };

  private onTouchStart = (event: TouchEvent) => {
    if (event.touches.length > 1) {
      this.tap = null;
      this.touching = false;
      return;
    }
    const touch = event.touches[0];
    const at = this.pos(touch.clientX, touch.clientY);
    const el = event.target instanceof Element ? event.target : null;
    const idle = !toolState.tool && !this.creating;
    if (idle && el?.closest(".lstack")) return;
    if (idle && !this.measure && !el?.closest(".dtoolbar")) {
      if (!this.inPlot(at)) return;
      const hit = this.hitTest(at.x, at.y);
      if (!hit || hit.id !== this.selected) {
        this.tap = { ...at, at: performance.now(), hit: hit?.id ?? null };
        return;
      }
    }
    if (this.press(at, false, event.target)) {
      this.touching = true;
      this.consume(event);
    }
  };

  private onTouchMove = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (!touch) return;
    const at = this.pos(touch.clientX, touch.clientY);
    if (this.tap && Math.hypot(at.x - this.tap.x, at.y - this.tap.y) > tapMovePx) this.tap = null;
    if (!this.touching) return;
    this.move(at, true);
    this.consume(event);
  };

  private onTouchEnd = (event: TouchEvent) => {
    const tap = this.tap;
    this.tap = null;
    if (tap && performance.now() - tap.at < tapMs) this.select(tap.hit);
    if (!this.touching) return;
    this.touching = false;
    this.release();
    this.consume(event);
  };

  private onTouchCancel = () => {
    this.tap = null;
    this.touching = false;
    if (this.creating) this.dropCreation();
  };

  // ---- edits

  select(id: string | null): void {
    if (id === this.selected) return;
    this.selected = id;
    this.schedule();
  }

  // After an edit: the state is saved and the history takes the list.
  edited(): void {
    this.chart.saveSoon();
    this.snapshot();
    this.schedule();
  }

  snapshot(): void {
    this.hist.snapshot(JSON.stringify(this.list));
  }

  private restore(text: string | null): void {
    if (text === null) return;
    this.chart.tab.drawings = JSON.parse(text) as unknown[];
    this.selected = null;
    this.chart.saveSoon();
    this.schedule();
  }

  undo(): void {
    this.restore(this.hist.undo());
  }

  redo(): void {
    this.restore(this.hist.redo());
  }

  cancel(): void {
    this.dropCreation();
  }

  remove(id: string): void {
    const list = this.list;
    const at = list.findIndex((d) => (d as { id?: unknown }).id === id);
    if (at < 0) return;
    list.splice(at, 1);
    if (this.selected === id) this.selected = null;
    this.edited();
  }

  duplicate(id: string): void {
    const d = this.find(id);
    if (!d) return;
    const copy = duplicateOf(d, this.chart.tfMs);
    this.list.push(copy);
    this.selected = copy.id;
    this.edited();
  }

  clearAll(): void {
    this.list.length = 0;
    this.selected = null;
    this.edited();
  }

  setAllHidden(hidden: boolean): void {
    for (const d of this.list) if (fitToDraw(d)) d.hidden = hidden;
    this.chart.saveSoon();
    this.schedule();
  }

  dispose(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    cancelAnimationFrame(this.frame);
    this.resizer.disconnect();
    for (const off of this.unlisten) off();
    this.toolbar.destroy();
    this.canvas.remove();
    if (toolState.layer === this) toolState.layer = null;
    const page = window as unknown as { __draw?: DrawingLayer };
    if (page.__draw === this) delete page.__draw;
  }
}
