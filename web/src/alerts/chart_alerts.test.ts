// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { studyCanvas } from "../chart/canvas_recorder.testing";
import { layerShown } from "../chart/layer_table";
import { layerOrder, type LayerPointer } from "../chart/surface";
import { elem } from "../shell/elem";
import type { Tab } from "../shell/ui_state";
import { newAlert, type AlertDef } from "./alert_kinds";
import { fakeContext, fakeSurface } from "../chart/surface_fake.testing";
import { ChartAlerts } from "./chart_alerts";

const palette: Record<string, string> = { alert: "#f0b90b", dim: "#787b86", bg: "#131722" };

// A chart 400 by 300 px where price p sits at y = 300 - p and the last price is 100.
function chart(alerts: AlertDef[], tab: Partial<Tab> = {}, precision = 2) {
  const sent: Array<[string, unknown]> = [];
  const theTab = { id: "t", name: "BTCUSDT", symbol: "BTCUSDT", ...tab } as Tab;
  const pane = { id: "main", el: elem("div"), plotSize: () => ({ w: 400, h: 300 }), priceToY: (p: number) => 300 - p, yToPrice: (y: number) => 300 - y };
  const view = fakeSurface({
    tab: theTab, symbol: "BTCUSDT", alive: true, lastPrice: 100, wrapper: elem("div"), main: pane,
    api: {
      alertsList: async () => alerts,
      alertSave: async (alert) => void sent.push(["alert_save", alert]),
      alertDelete: async (id) => void sent.push(["alert_delete", id]),
    },
    color: (name) => palette[name] ?? name, redraw: () => {},
  });
  const lines = new ChartAlerts(view, fakeContext({ precision }));
  // a paint of the chart, which leaves the layer out while the tab's lines are off
  const paint = () => {
    const canvas = studyCanvas();
    lines.beginPaint();
    if (layerShown(theTab, layerOrder.alerts)) lines.drawAlerts(canvas.ctx, 400, 300);
    lines.endPaint();
    return canvas;
  };
  const press = (type: LayerPointer["type"], y: number, opts: { x?: number; touch?: boolean; target?: Element } = {}) => {
    const event = { pointerType: opts.touch ? "touch" : "mouse", button: 0, target: opts.target ?? null } as unknown as PointerEvent;
    const point: LayerPointer = { type, pane, x: opts.x ?? 200, y, time: 0, price: 300 - y, event };
    const took = lines.layer.hit!(point);
    if (took) lines.layer.pointer!(point);
    return took;
  };
  // a drag the layer holds gets its moves and release without a hit test
  const drag = (fromY: number, toY: number) => {
    expect(press("down", fromY)).toBe(true);
    const rest = (type: "move" | "up") => lines.layer.pointer!({ type, pane, x: 200, y: toY, time: 0, price: 300 - toY, event: {} as PointerEvent });
    rest("move");
    rest("up");
  };
  return { lines, sent, paint, press, drag, tab: theTab };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const priceAlert = (kind: string, price: number, extra: Partial<AlertDef> = {}) => ({ ...newAlert("BTCUSDT", kind, { price }), ...extra });

describe("alert lines on the chart", () => {
  it("re-arms a dragged line on the side of the last price it lands, and sends nothing at its old price", async () => {
    const cases: Array<[string, AlertDef, number, Partial<AlertDef> | null]> = [
      ["fired one-shot dragged above", priceAlert("price_below", 90, { enabled: false, fired_count: 1 }), 120, { kind: "price_above", enabled: true }],
      ["dragged below", priceAlert("price_above", 110), 80, { kind: "price_below", enabled: true }],
      ["dropped where it was", priceAlert("price_above", 110), 110, null],
    ];
    for (const [name, alert, to, expected] of cases) {
      const { lines, sent, paint, drag } = chart([alert]);
      await lines.fetchAlerts();
      paint();
      drag(300 - Number(alert.params.price), 300 - to);
      await settle();
      const saves = sent.filter(([cmd]) => cmd === "alert_save").map(([, value]) => value as AlertDef);
      if (expected) expect(saves, name).toEqual([{ ...alert, ...expected, params: { price: to } }]);
      else expect(saves, name).toEqual([]);
    }
  });

  it("labels each line and deletes with its cross", async () => {
    const first = priceAlert("price_above", 150, { note: "breakout" });
    const { lines, sent, paint, press } = chart([first, priceAlert("price_below", 50, { enabled: false })]);
    await lines.fetchAlerts();
    const texts = paint().texts.map(({ text }) => text);
    expect(texts).toEqual(["▲ Alert above 150.00 · breakout", "×", "▼ Alert below 50.00 · fired", "×"]);
    const del = lines.alHits.find((hit) => hit.kind === "del")!;
    press("down", del.y + 9, { x: del.x + 10 });
    await settle();
    expect(sent).toEqual([["alert_delete", first.id]]);
  });

  it("gives a drawing under the point the press", async () => {
    const { lines, paint, press } = chart([priceAlert("price_above", 150)]);
    await lines.fetchAlerts();
    paint();
    lines.drawings = { at: () => true, busy: () => false };
    expect(press("down", 150)).toBe(false);
    lines.drawings = { at: () => false, busy: () => true };
    expect(press("down", 150)).toBe(false);
  });

  it("shows the first six enabled alerts without a price as chips", async () => {
    const others = Array.from({ length: 7 }, (_, i) => newAlert("BTCUSDT", "whale", { notional: i + 1 }));
    const { lines, paint } = chart([newAlert("BTCUSDT", "funding_above", {}), ...others].map((a, i) => (i === 0 ? { ...a, enabled: false } : a)));
    await lines.fetchAlerts();
    expect(paint().texts.map(({ text }) => text)).toEqual([1, 2, 3, 4, 5, 6].map((n) => `Alert · print ≥ $${n}`));
  });

  it("draws, hits and takes nothing with the tab's lines off", async () => {
    const { lines, sent, press, tab } = chart([priceAlert("price_above", 150), newAlert("BTCUSDT", "whale")], { alertsChart: false });
    await lines.fetchAlerts();
    const canvas = studyCanvas();
    lines.drawAlerts(canvas.ctx, 400, 300);
    expect([canvas.texts, canvas.boxes, lines.alHits]).toEqual([[], [], []]);
    expect(press("down", 150)).toBe(false);
    tab.alertsChart = true;
    tab.studyHidden = { alerts: true };
    lines.drawAlerts(canvas.ctx, 400, 300);
    expect([canvas.texts, lines.alHits, press("down", 150), sent]).toEqual([[], [], false, []]);
  });

  it("reaches a line from 14 px by touch and 6 px by mouse, and leaves the chart's controls their presses", async () => {
    const { lines, paint, press } = chart([priceAlert("price_above", 150)]);
    await lines.fetchAlerts();
    paint();
    const cases: Array<[string, number, { touch?: boolean; target?: Element }, boolean]> = [
      ["mouse at 6 px", 156, {}, true],
      ["mouse at 7 px", 157, {}, false],
      ["touch at 14 px", 164, { touch: true }, true],
      ["touch at 15 px", 165, { touch: true }, false],
      ...["dtoolbar", "lstack", "sbox", "cplus", "pick-banner"].map((name): [string, number, { touch?: boolean; target?: Element }, boolean] =>
        [name, 150, { touch: true, target: elem("div", { class: name }, elem("span")).firstElementChild! }, false]),
    ];
    for (const [name, y, opts, took] of cases) {
      expect(press("down", y, opts), name).toBe(took);
      lines.alertDrag = null;
    }
  });
});

describe("alert tags on the price axis", () => {
  // the tags the chart library would draw, with the series mapping prices as the plot does
  function attached(lines: ChartAlerts) {
    const host = { series: { priceToCoordinate: (p: number) => 300 - p }, requestUpdate: () => void host.updates++, updates: 0 };
    lines.tags.attached(host as never);
    const tags = () => lines.tags.priceAxisViews().filter((view) => view.visible?.() !== false)
      .map((view) => [view.text(), view.coordinate(), view.textColor(), view.backColor()]);
    return { host, tags };
  }

  it("tags each price line with its side and price in the line's colour, dimmed when disabled", async () => {
    const cases: Array<[string, AlertDef, Partial<Tab>, number, unknown[]]> = [
      ["above", priceAlert("price_above", 150), {}, 2, ["▲ 150.00", 150, "rgba(19,23,34,1)", "rgba(240,185,11,1)"]],
      ["below", priceAlert("price_below", 50), {}, 2, ["▼ 50.00", 250, "rgba(19,23,34,1)", "rgba(240,185,11,1)"]],
      ["fired", priceAlert("price_below", 80, { enabled: false }), {}, 2, ["▼ 80.00", 220, "rgba(19,23,34,0.55)", "rgba(120,123,134,0.55)"]],
      ["own colour", priceAlert("price_above", 150), { so: { alColor: "#2962ff" } }, 2, ["▲ 150.00", 150, "rgba(19,23,34,1)", "rgba(41,98,255,1)"]],
      ["fine tick", priceAlert("price_above", 0.12345), {}, 4, ["▲ 0.1235", 299.87655, "rgba(19,23,34,1)", "rgba(240,185,11,1)"]],
      ["whole tick", priceAlert("price_below", 60.4), {}, 0, ["▼ 60", 239.6, "rgba(19,23,34,1)", "rgba(240,185,11,1)"]],
    ];
    for (const [name, alert, tab, precision, tag] of cases) {
      const { lines, paint } = chart([alert, newAlert("BTCUSDT", "whale")], tab, precision);
      const { tags } = attached(lines);
      await lines.fetchAlerts();
      paint();
      expect(tags(), name).toEqual([tag]);
    }
  });

  it("on the drawing canvas: the chart's paint leaves the lines out and repaints that canvas, whose paint draws them after the drawings with their tags", async () => {
    const { lines, paint } = chart([priceAlert("price_below", 90)]);
    const { tags } = attached(lines);
    let painter: ((ctx: CanvasRenderingContext2D, w: number, h: number) => void) | null = null;
    let repaints = 0;
    lines.paintOn({ paintAfter: (paint) => void (painter = paint), schedule: () => void repaints++ });
    await lines.fetchAlerts();
    const chartPaint = studyCanvas();
    lines.beginPaint();
    lines.layer.draw!(chartPaint.ctx, { plotSize: () => ({ w: 400, h: 300 }) } as never);
    lines.endPaint();
    expect([chartPaint.texts, repaints, tags()]).toEqual([[], 1, []]);
    const drawingPaint = studyCanvas();
    painter!(drawingPaint.ctx, 400, 300);
    expect(drawingPaint.texts.map(({ text }) => text)).toEqual(["▼ Alert below 90.00", "×"]);
    expect(tags().map(([text]) => text)).toEqual(["▼ 90.00"]);
    paint();
    expect(tags().map(([text]) => text), "a paint of the chart keeps the drawing canvas's tags").toEqual(["▼ 90.00"]);
  });

  it("follows a dragged line, leaves out lines far off the plot and all of them with the tab's lines off", async () => {
    const { lines, paint, tab } = chart([priceAlert("price_below", 90), priceAlert("price_above", 330)]);
    const { host, tags } = attached(lines);
    await lines.fetchAlerts();
    paint();
    expect(tags().map(([text]) => text)).toEqual(["▼ 90.00"]);
    lines.alertDrag = { id: lines.alerts[0].id, price: 120 };
    paint();
    expect(tags()).toEqual([["▲ 120.00", 180, "rgba(19,23,34,1)", "rgba(240,185,11,1)"]]);
    const updates = host.updates;
    paint();
    expect(host.updates, "an unchanged paint asks the chart for nothing").toBe(updates);
    tab.alertsChart = false;
    paint();
    expect([tags(), host.updates]).toEqual([[], updates + 1]);
    tab.alertsChart = true;
    paint();
    tab.studyHidden = { alerts: true };
    paint();
    expect(tags(), "hidden from the legend").toEqual([]);
  });
});
