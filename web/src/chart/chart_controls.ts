// The texts and rules of the controls around the price chart: the bar countdown, the round-number axis
// labels and the legend's change figure.
import { parseColor } from "../shell/color";
import { barStart, type ChartCandle } from "./candles";

const daySec = 86400;

export function secondsLeft(nowMs: number, tfMs: number): number {
  return Math.max(0, Math.ceil((barStart(nowMs, tfMs) + tfMs - nowMs) / 1000));
}

const two = (n: number) => String(n).padStart(2, "0");

export function countdownText(left: number, tfMs: number): string {
  const h = Math.floor(left / 3600);
  const m = Math.floor((left % 3600) / 60);
  const s = left % 60;
  if (tfMs / 1000 >= daySec && h >= 24) return `${Math.floor(h / 24)}d ${two(h % 24)}h`;
  if (h > 0) return `${h}:${two(m)}:${two(s)}`;
  return `${two(m)}:${two(s)}`;
}

const crossBandPx = 12;
const priceRowPx = 8;
const timeRowPx = 17;

// Whether the countdown at the last close's y may show, with the crosshair's horizontal line at crossY.
export function countdownShown(y: number | null, plotHeight: number, scaleWidth: number, crossY: number | null): boolean {
  if (y === null || y < 0 || y > plotHeight - 10 || scaleWidth <= 0) return false;
  if (crossY === null) return true;
  return crossY < y + priceRowPx - crossBandPx || crossY > y + priceRowPx + timeRowPx + crossBandPx;
}

export const darkText = "#131722";

export function textOn(background: string): string {
  const hex = parseColor(background).hex;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.6 ? darkText : "#fff";
}

const boldZero = 0x1d7ec;
const stepMantissas = [1, 2, 2.5, 5];

// Price-axis labels: the axis step is learnt from consecutive labels, and multiples of the next power of
// ten above it are written in bold digits so round levels stand out.
export class AxisLabels {
  private previous = Number.NaN;
  private step = 0;

  constructor(private precision: () => number) {}

  axisPrice(price: number): string {
    const plain = Number(price).toFixed(this.precision());
    try {
      this.learn(price);
      return this.isRound(price) ? bold(plain) : plain;
    } catch {
      return plain;
    }
  }

  private learn(price: number): void {
    const d = Math.abs(price - this.previous);
    this.previous = price;
    if (!(d > 0) || !Number.isFinite(d)) return;
    const mantissa = d / 10 ** Math.floor(Math.log10(d));
    if (stepMantissas.some((m) => Math.abs(mantissa - m) <= m * 1e-6 + 1e-9)) this.step = d;
  }

  private isRound(price: number): boolean {
    if (this.step <= 0) return false;
    const unit = 10 ** (Math.floor(Math.log10(this.step)) + 1);
    const ratio = price / unit;
    return Math.abs(ratio - Math.round(ratio)) <= 1e-6;
  }
}

function bold(text: string): string {
  return text.replace(/[0-9]/g, (digit) => String.fromCodePoint(boldZero + Number(digit)));
}

// The change of a bar against the previous close, or its own open for the first bar.
export function changeText(candle: ChartCandle, previous: ChartCandle | undefined, precision: number): { text: string; up: boolean } {
  const base = previous ? previous.close : candle.open;
  const change = candle.close - base;
  const percent = base === 0 ? 0 : (change / base) * 100;
  const sign = change >= 0 ? "+" : "−";
  return { text: `${sign}${Math.abs(change).toFixed(precision)} (${sign}${Math.abs(percent).toFixed(2)}%)`, up: change >= 0 };
}
