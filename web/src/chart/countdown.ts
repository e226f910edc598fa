// The countdown to the current bar's close on the price axis, beside the last close.
import { elem } from "../shell/elem";
import { countdownShown, countdownText, secondsLeft, textOn } from "./chart_controls";
import type { ChartSurface } from "./surface";

// What the countdown reads of the price axis beside the plot, besides the surface.
export interface CountdownAxis {
  readonly precision: number;
  // the crosshair's y, null off the chart
  crossY(): number | null;
  priceScaleWidth(): number;
}

const aboveClosePx = 9;

export class Countdown {
  private readonly price = elem("div", { class: "cd-p" });
  private readonly time = elem("div", { class: "cd-t" });
  readonly el = elem("div", { class: "countdown" }, this.price, this.time);
  private key = "";

  constructor(
    private host: ChartSurface,
    private axis: CountdownAxis,
  ) {
    this.el.hidden = true;
  }

  // Per frame: only a change of what it shows touches the element.
  updateCountdown(): void {
    const host = this.host;
    const last = host.candles[host.candles.length - 1];
    const y = last ? host.main.priceToY(last.close) : null;
    const { w, h } = host.main.plotSize();
    let scale = 0;
    try {
      scale = this.axis.priceScaleWidth();
    } catch {
      // the scale is not laid out yet
    }
    const shown = last !== undefined && countdownShown(y, h, scale, this.axis.crossY());
    const text = countdownText(secondsLeft(host.now(), host.tfMs), host.tfMs);
    const rising = last !== undefined && last.close >= last.open;
    const top = Math.round(y ?? 0);
    const key = shown ? [top, w, scale, text, last.close, rising].join("|") : "";
    if (key === this.key) return;
    this.key = key;
    this.el.hidden = !shown;
    if (!shown) return;
    const style = host.chartStyle;
    const background = String((rising ? style.upBody : style.downBody) || host.color(rising ? "up" : "down"));
    Object.assign(this.el.style, {
      left: `${w}px`, width: `${scale}px`, top: `${top - aboveClosePx}px`, background, color: textOn(background),
    });
    this.price.textContent = last.close.toFixed(this.axis.precision);
    this.time.textContent = text;
  }
}
