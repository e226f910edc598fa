// Picking a bar on the chart with one press, for anchors: a banner says what to do, Esc or a press on the
// banner cancels, and the first press on the chart gives the open time of the bar under it.
import { elem } from "../shell/elem";

export interface PickerView {
  readonly wrapper: HTMLElement;
  readonly chartEl: HTMLElement;
  xToTime(x: number): number;
  barStart(t: number): number;
}

export type BarPicked = (barTime: number, x: number, y: number) => void;

let cancelActive: (() => void) | null = null;

export function pickBar(view: PickerView, picked: BarPicked): () => void {
  cancelActive?.();
  const phone = document.body.classList.contains("mobile");
  const banner = elem("div", {
    class: "pick-banner",
    text: phone ? "Tap a candle to anchor the VWAP · tap here to cancel" : "Click a candle to anchor the VWAP · Esc (or click here) to cancel",
  });
  view.wrapper.append(banner);
  const cursor = view.wrapper.style.cursor;
  view.wrapper.style.cursor = "crosshair";
  const end = () => {
    document.removeEventListener("pointerdown", press, true);
    window.removeEventListener("keydown", key, true);
    banner.remove();
    view.wrapper.style.cursor = cursor;
    if (cancelActive === end) cancelActive = null;
  };
  const press = (event: PointerEvent) => {
    const target = event.target as Element | null;
    if (!target || !view.wrapper.contains(target)) return;
    if (banner.contains(target)) {
      event.stopPropagation();
      event.preventDefault();
      end();
      return;
    }
    if (target.closest(".dtoolbar") || (event.pointerType === "mouse" && event.button !== 0)) return;
    event.stopPropagation();
    event.preventDefault();
    const box = view.chartEl.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    end();
    picked(view.barStart(view.xToTime(x)), x, y);
  };
  const key = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    end();
  };
  document.addEventListener("pointerdown", press, true);
  window.addEventListener("keydown", key, true);
  cancelActive = end;
  return end;
}
