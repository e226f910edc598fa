// Crosshair controls of the main chart and each pane: the "+" button on the price axis that opens an alert
// at the crosshair's price, and on phones the vertical line that follows the crosshair across the charts.
import type { IChartApi, MouseEventParams, Time } from "lightweight-charts";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";

export interface CrosshairView {
  readonly chart: IChartApi;
  readonly hostEl: HTMLElement;
  readonly xline: HTMLElement;
  readonly precision: number;
  plusPrice: number | null;
  plotSize(): { w: number; h: number };
  yToPrice(y: number): number | null;
}

const hideDelayMs = 220;
const plusHalfPx = 13;
const plusLeftPx = 34;
const phone = () => document.body.classList.contains("mobile");

export function attachCrosshairPlus(view: CrosshairView, chart: IChartApi, chartEl: HTMLElement): void {
  const main = chart === view.chart;
  const plus = main ? plusButton(view) : null;
  let hideTimer: ReturnType<typeof setTimeout> | undefined;
  const hide = () => {
    if (!plus) return;
    clearTimeout(hideTimer);
    if (phone()) plus.hidden = true;
    else hideTimer = setTimeout(() => (plus.hidden = !plus.matches(":hover")), hideDelayMs);
  };
  plus?.addEventListener("mouseleave", hide);
  const moved = (param: MouseEventParams<Time>) => {
    const point = param.point;
    if (phone()) {
      const x = point ? chartEl.getBoundingClientRect().left - view.hostEl.getBoundingClientRect().left + point.x : -1;
      view.xline.style.display = point && x >= 0 ? "block" : "none";
      view.xline.style.left = `${x}px`;
    }
    if (!plus) return;
    const { w, h } = view.plotSize();
    if (!point || point.y < 0 || point.y > h || !shellHooks.openAlertFor) {
      hide();
      return;
    }
    clearTimeout(hideTimer);
    view.plusPrice = view.yToPrice(point.y);
    const top = chartEl.getBoundingClientRect().top - view.hostEl.getBoundingClientRect().top;
    plus.style.top = `${top + point.y - plusHalfPx}px`;
    plus.style.left = `${w - plusLeftPx}px`;
    plus.hidden = false;
  };
  // the subscription ends with the chart, the button with the host's contents
  chart.subscribeCrosshairMove(moved);
}

function plusButton(view: CrosshairView): HTMLElement {
  const plus = elem("button", { class: "cplus", title: "Create an alert at this price (right-click also works)" }, icon("plus", 14));
  plus.hidden = true;
  for (const type of ["pointerdown", "mousedown", "touchstart", "touchend"]) plus.addEventListener(type, (event) => event.stopPropagation());
  plus.addEventListener("click", () => {
    const price = view.plusPrice;
    if (price !== null) shellHooks.openAlertFor?.(Number(price.toFixed(view.precision)));
  });
  view.hostEl.append(plus);
  return plus;
}
