// The pointer on the price chart's indicator lines: a press on one selects it and goes no further, a press
// elsewhere deselects, hovering one shows the pointer cursor and a double click opens its settings.
import { toolState } from "../chart-tools/tool_state";
import { shellHooks } from "../shell/hooks";
import type { ChartIndicators } from "./chart_indicators";
import { indicatorsOf } from "./indicators";
import type { ChartSurface } from "./surface";

// what a press on these never selects through
const ownPresses = ".dtoolbar, .pick-banner, .lstack, .legend, .vwap-handle, .sbox, .cplus";

// Registered before the layers' own capture so that a hit line keeps the press from them too.
export function attachIndicatorPointer(view: ChartSurface, indicators: ChartIndicators): void {
  const chartEl = view.main.el;
  const pressPoint = (event: MouseEvent): { x: number; y: number } | null => {
    const box = chartEl.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    const { w, h } = view.main.plotSize();
    if (!view.alive || x < 0 || y < 0 || x > w || y > h) return null;
    // an armed drawing tool, Shift for a measurement, or a drawing, which lies above the lines, takes the press
    if (toolState.tool || event.shiftKey || toolState.layer?.hitTest(x, y)) return null;
    if ((event.target as Element | null)?.closest(ownPresses)) return null;
    return { x, y };
  };
  view.wrapper.addEventListener("pointerdown", (event) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    const point = pressPoint(event);
    if (!point) return;
    const id = indicators.hit(point.x, point.y);
    if (id === null) {
      if (indicators.selected !== null) indicators.select(null);
      return;
    }
    event.stopImmediatePropagation();
    event.preventDefault();
    indicators.select(id, point.x, point.y);
  }, { capture: true });
  view.wrapper.addEventListener("pointermove", (event) => {
    if (event.buttons !== 0) return;
    const point = pressPoint(event);
    chartEl.style.cursor = point !== null && indicators.hit(point.x, point.y) !== null ? "pointer" : "";
  });
  view.wrapper.addEventListener("dblclick", (event) => {
    const point = pressPoint(event);
    const id = point && indicators.hit(point.x, point.y);
    const ind = id ? indicatorsOf(view.tab).find((i) => i.id === id) : undefined;
    if (ind && shellHooks.indSettings) shellHooks.indSettings(view as never, ind);
  });
}
