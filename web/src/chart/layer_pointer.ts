// Pointer events inside the main plot go to the layers first; the one that takes an event keeps it from the
// chart, so dragging a drawn thing does not pan the chart.
import type { LayerList } from "./layer_list";
import type { ChartSurface, LayerPointer } from "./surface";

const pointerTypes = { pointerdown: "down", pointermove: "move", pointerup: "up" } as const;

// `canvas` is the one the layers draw on, whose corner is the plot's origin.
export function routePointerToLayers(chart: ChartSurface, el: HTMLElement, canvas: HTMLCanvasElement, layers: LayerList): void {
  const pointer = (event: PointerEvent) => {
    if (!chart.alive) return;
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    const { w, h } = chart.main.plotSize();
    const type = pointerTypes[event.type as keyof typeof pointerTypes];
    // a press on an axis is the chart's; a drag a layer holds may go beyond the plot
    if (type === "down" && (x < 0 || y < 0 || x > w || y > h)) return;
    const point: LayerPointer = { type, pane: chart.main, x, y, time: chart.xToTime(x), price: chart.main.yToPrice(y), event };
    if (!layers.pointer(point)) return;
    event.stopPropagation();
    event.preventDefault();
  };
  for (const type of Object.keys(pointerTypes)) el.addEventListener(type, pointer as EventListener, { capture: true });
}
