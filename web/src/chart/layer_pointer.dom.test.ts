// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { LayerList } from "./layer_list";
import { routePointerToLayers } from "./layer_pointer";
import type { LayerPointer } from "./surface";
import { fakeSurface } from "./surface_fake.testing";

// A wrapper holding the layers' canvas at the page's corner, over a 400 × 300 plot, and one layer that
// takes every point it is offered.
function plot(alive = true) {
  const wrapper = document.createElement("div");
  const canvas = document.createElement("canvas");
  wrapper.append(canvas);
  document.body.append(wrapper);
  const taken: Array<Pick<LayerPointer, "type" | "x" | "y">> = [];
  const layers = new LayerList();
  layers.add({ order: 0, hit: () => true, pointer: ({ type, x, y }) => void taken.push({ type, x, y }) });
  routePointerToLayers(fakeSurface({ alive }), wrapper, canvas, layers);
  // what reaches the chart's own handlers under the wrapper
  const chartGot: string[] = [];
  for (const type of ["pointerdown", "pointermove", "pointerup"]) canvas.addEventListener(type, () => chartGot.push(type));
  const send = (type: string, clientX: number, clientY: number) => {
    const event = new PointerEvent(type, { clientX, clientY, bubbles: true, cancelable: true });
    canvas.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { taken, chartGot, send };
}

describe("the layers' pointer", () => {
  it("gives a press in the plot and the drag after it to the layer, beyond the plot too, and keeps them from the chart", () => {
    const { taken, chartGot, send } = plot();
    expect(send("pointerdown", 100, 50)).toBe(true);
    send("pointermove", 450, 60);
    send("pointerup", 460, 60);
    expect(taken).toEqual([{ type: "down", x: 100, y: 50 }, { type: "move", x: 450, y: 60 }, { type: "up", x: 460, y: 60 }]);
    expect(chartGot).toEqual([]);
  });

  it("leaves a press on the axes and every press on a destroyed view to the chart", () => {
    const onAxis = plot();
    expect(onAxis.send("pointerdown", 450, 50)).toBe(false);
    expect([onAxis.taken, onAxis.chartGot]).toEqual([[], ["pointerdown"]]);
    const gone = plot(false);
    gone.send("pointerdown", 100, 50);
    expect([gone.taken, gone.chartGot]).toEqual([[], ["pointerdown"]]);
  });
});
