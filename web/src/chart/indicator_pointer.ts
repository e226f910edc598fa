// The pointer on the price chart's indicator lines: a press on one selects it and goes no further, a press
// elsewhere deselects, hovering one shows the pointer cursor and a double click opens its settings.
import { toolState } from "../chart-tools/tool_state";
import { shellHooks } from "../shell/hooks";
import { indicatorsOf } from "./indicators";

export interface PointerView {
  readonly wrapper: HTMLElement;
  readonly chartEl: HTMLElement;
  readonly alive: boolean;
  readonly tab: Record<string, unknown>;
  readonly selInd: string | null;
  plotSize(): { w: number; h: number };
  hitIndicator(x: number, y: number): string | null;
  selectIndicator(id: string | null, x?: number, y?: number): void;
}

// what a press on these never selects through
const ownPresses = ".dtoolbar, .pick-banner, .lstack, .legend, .vwap-handle, .sbox, .cplus";

// Registered before the layers' own capture so that a hit line keeps the press from them too.
export function attachIndicatorPointer(view: PointerView): void {
  const pressPoint = (event: MouseEvent): { x: number; y: number } | null => {
    const box = view.chartEl.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    const { w, h } = view.plotSize();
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
    const id = view.hitIndicator(point.x, point.y);
    if (id === null) {
      if (view.selInd !== null) view.selectIndicator(null);
      return;
    }
    event.stopImmediatePropagation();
    event.preventDefault();
    view.selectIndicator(id, point.x, point.y);
  }, { capture: true });
  view.wrapper.addEventListener("pointermove", (event) => {
    if (event.buttons !== 0) return;
    const point = pressPoint(event);
    view.chartEl.style.cursor = point !== null && view.hitIndicator(point.x, point.y) !== null ? "pointer" : "";
  });
  view.wrapper.addEventListener("dblclick", (event) => {
    const point = pressPoint(event);
    const id = point && view.hitIndicator(point.x, point.y);
    const ind = id ? indicatorsOf(view.tab).find((i) => i.id === id) : undefined;
    if (ind && shellHooks.indSettings) shellHooks.indSettings(view as never, ind);
  });
}
