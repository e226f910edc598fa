import { describe, expect, it } from "vitest";
import type { FlowPayload } from "./flow";
import type { LayerKind } from "./layer_kinds";
import { LayerList } from "./layer_list";
import type { ChartLayer, ChartPane, LayerPointer, LiveFlow } from "./surface";
import { fakeContext, fakeSurface } from "./surface_fake.testing";

const pane = (id: string): ChartPane => ({
  id,
  el: {} as HTMLElement,
  plotSize: () => ({ w: 100, h: 100 }),
  priceToY: () => 0,
  yToPrice: () => 0,
});
const main = pane("main");
const ctx = { save() {}, restore() {} } as unknown as CanvasRenderingContext2D;
const at = (x: number, on = main, type: LayerPointer["type"] = "down"): LayerPointer => ({
  type, pane: on, x, y: 0, time: 0, price: 0, event: {} as PointerEvent,
});

// A layer that notes what it drew and took in `log`; it hits points left of `reach`.
function layer(log: string[], name: string, order: number, reach = Infinity, extra: Partial<ChartLayer> = {}): ChartLayer {
  return {
    order,
    draw: () => void log.push(`draw ${name}`),
    hit: (point) => point.x < reach,
    pointer: () => void log.push(`took ${name}`),
    dispose: () => void log.push(`dispose ${name}`),
    ...extra,
  };
}

describe("chart layers", () => {
  it("draw by order, in the order added within one order, and only on their pane", () => {
    const log: string[] = [];
    const list = new LayerList();
    list.add(layer(log, "notes", 12));
    list.add(layer(log, "footprint", 6));
    list.add(layer(log, "bubbles", 8));
    list.add(layer(log, "second footprint", 6));
    list.add(layer(log, "pane layer", 1, Infinity, { pane: "p1" }));
    list.draw(ctx, main, () => {});
    expect(log).toEqual(["draw footprint", "draw second footprint", "draw bubbles", "draw notes"]);
    log.length = 0;
    list.draw(ctx, pane("p1"), () => {});
    expect(log).toEqual(["draw pane layer"]);
  });

  it("hand a failure on and draw the layers above it", () => {
    const log: string[] = [];
    const failures: unknown[] = [];
    const list = new LayerList();
    list.add(layer(log, "broken", 6, Infinity, { draw: () => { throw new Error("bad bar"); } }));
    list.add(layer(log, "above", 8));
    list.draw(ctx, main, (error) => failures.push(error));
    expect(log).toEqual(["draw above"]);
    expect(failures).toEqual([new Error("bad bar")]);
  });

  it("give a pointer event to the topmost layer that hits it, and to none when none does", () => {
    const cases: Array<[name: string, x: number, on: ChartPane, taken: string[]]> = [
      ["both hit: the upper takes it", 5, main, ["took upper"]],
      ["only the lower hits", 50, main, ["took lower"]],
      ["neither hits", 500, main, []],
      ["another pane's layers see nothing", 5, pane("p1"), []],
    ];
    for (const [name, x, on, taken] of cases) {
      const log: string[] = [];
      const list = new LayerList();
      list.add(layer(log, "upper", 9, 10));
      list.add(layer(log, "lower", 4, 100));
      list.add(layer(log, "silent", 12, Infinity, { pointer: undefined }));
      expect(list.pointer(at(x, on)), name).toBe(taken.length > 0);
      expect(log, name).toEqual(taken);
    }
  });

  it("keep a press's moves and release with the layer that took the press, wherever they land", () => {
    const log: string[] = [];
    const list = new LayerList();
    list.add({ ...layer(log, "square", 9, 10), pointer: (point) => void log.push(`${point.type} ${point.x}`) });
    expect(list.pointer(at(500, main, "move"))).toBe(false);
    expect(list.pointer(at(5))).toBe(true);
    expect(list.pointer(at(300, main, "move"))).toBe(true);
    expect(list.pointer(at(400, main, "up"))).toBe(true);
    // released: a move off the square is the chart's again
    expect(list.pointer(at(300, main, "move"))).toBe(false);
    expect(log).toEqual(["down 5", "move 300", "up 400"]);
  });

  it("dispose a layer once, when it is removed or when the list is", () => {
    const log: string[] = [];
    const list = new LayerList();
    const remove = list.add(layer(log, "a", 6));
    list.add(layer(log, "b", 7));
    remove();
    remove();
    list.draw(ctx, main, () => {});
    list.dispose();
    list.dispose();
    expect(log).toEqual(["dispose a", "draw b", "dispose b"]);
  });

  it("hand a row's layer the settled range and the live flow until it is removed, then dispose it", () => {
    const log: string[] = [];
    // a row as a new chart would add one: it names its symbol in what it notes
    const kind: LayerKind = {
      name: "probe",
      make: (chart) => ({
        order: 9,
        rangeSettled: () => void log.push(`range ${chart.symbol}`),
        onFlow: (flow: LiveFlow) => void log.push(`flow ${flow.payload.symbol}${flow.rolled ? " rolled" : ""}`),
        dispose: () => void log.push("dispose"),
      }),
    };
    const list = new LayerList();
    const remove = list.add(kind.make(fakeSurface({ symbol: "ETHUSDT" }), fakeContext()));
    const flow: LiveFlow = { payload: { symbol: "ETHUSDT" } as FlowPayload, countsTrades: true, rolled: true };
    list.forEach((layer) => layer.rangeSettled?.());
    list.forEach((layer) => layer.onFlow?.(flow));
    remove();
    list.forEach((layer) => layer.rangeSettled?.());
    list.forEach((layer) => layer.onFlow?.(flow));
    expect(log).toEqual(["range ETHUSDT", "flow ETHUSDT rolled", "dispose"]);
  });
});
