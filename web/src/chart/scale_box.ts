// The auto-scale and logarithmic buttons over a chart's price axis, shown once the user has dragged or
// zoomed the axis out of auto-scaling.
import type { IChartApi } from "lightweight-charts";
import { elem } from "../shell/elem";

export interface ScaleOptions {
  // the chart's other price scales that "A" also resets
  extraScales?: string[];
  allowLog: boolean;
}

export const noLogHint = "Log scale is not available for this pane (values can be negative)";
const rereadMs = 60;
const firstPlaceMs = 300;
const placeEveryMs = 2000;
const gapPx = 8;
const logMode = 1;

export function scaleBox(container: HTMLElement, chart: IChartApi, options: ScaleOptions): { sync: () => void; box: HTMLElement } {
  const right = () => chart.priceScale("right");
  const auto = elem("button", { class: "sb", text: "A", title: "Auto-scale: re-fit this chart (also resets manual axis drags)" });
  const log = elem("button", { class: options.allowLog ? "sb" : "sb dis", text: "L", title: options.allowLog ? "Logarithmic scale" : noLogHint });
  const box = elem("div", { class: "sbox" }, auto, log);
  const sync = () => {
    try {
      const scale = right().options();
      auto.classList.toggle("on", scale.autoScale);
      box.classList.toggle("manual", !scale.autoScale);
      log.classList.toggle("on", scale.mode === logMode);
    } catch {
      // the buttons keep their last look
    }
  };
  const place = () => {
    try {
      box.style.right = `${right().width() + gapPx}px`;
    } catch {
      // the scale is not laid out yet
    }
  };
  auto.addEventListener("click", () => {
    right().applyOptions({ autoScale: true });
    for (const id of options.extraScales ?? []) chart.priceScale(id).applyOptions({ autoScale: true });
    sync();
  });
  log.addEventListener("click", () => {
    if (!options.allowLog) return;
    right().applyOptions({ mode: right().options().mode === logMode ? 0 : logMode });
    sync();
  });
  for (const type of ["pointerdown", "mousedown", "touchstart", "dblclick", "wheel"]) {
    box.addEventListener(type, (event) => event.stopPropagation());
  }
  const later = () => setTimeout(sync, rereadMs);
  for (const type of ["mouseup", "wheel", "dblclick", "touchend"]) container.addEventListener(type, later, { passive: true });
  chart.timeScale().subscribeSizeChange(place);
  setTimeout(place, firstPlaceMs);
  // a container is made before it joins the page; once it has left it again the placing stops
  let joined = false;
  const timer = setInterval(() => {
    joined ||= container.isConnected;
    if (joined && !container.isConnected) clearInterval(timer);
    else place();
  }, placeEveryMs);
  container.append(box);
  sync();
  place();
  return { sync, box };
}
