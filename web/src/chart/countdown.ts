// The countdown to the current bar's close on the price axis, beside the last close.
import { elem } from "../shell/elem";
import type { ChartCandle } from "./candles";
import { countdownShown, countdownText, secondsLeft, textOn } from "./chart_controls";

export interface CountdownHost {
  readonly candles: readonly ChartCandle[];
  readonly tfMs: number;
  readonly precision: number;
  readonly chartStyle: Record<string, unknown>;
  // the crosshair's y, null off the chart
  readonly crossY: number | null;
  now(): number;
  color(name: string): string;
  priceToY(price: number): number | null;
  plotSize(): { w: number; h: number };
  priceScaleWidth(): number;
}

const aboveClosePx = 9;

export class Countdown {
  private readonly price = elem("div", { class: "cd-p" });
  private readonly time = elem("div", { class: "cd-t" });
  readonly el = elem("div", { class: "countdown" }, this.price, this.time);
  private key = "";

  constructor(private host: CountdownHost) {
    this.el.hidden = true;
  }

  // Per frame: only a change of what it shows touches the element.
  updateCountdown(): void {
    const host = this.host;
    const last = host.candles[host.candles.length - 1];
    const y = last ? host.priceToY(last.close) : null;
    const { w, h } = host.plotSize();
    let scale = 0;
    try {
      scale = host.priceScaleWidth();
    } catch {
      // the scale is not laid out yet
    }
    const shown = last !== undefined && countdownShown(y, h, scale, host.crossY);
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
    this.price.textContent = last.close.toFixed(host.precision);
    this.time.textContent = text;
  }
}
