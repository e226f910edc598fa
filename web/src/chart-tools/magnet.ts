// Turning a pointer position into a drawing's anchor, snapped with the magnet to the nearest of the open,
// high, low and close of the candle under it when that lies under 14 px away.
import type { ChartCandle } from "../chart/candles";
import type { Pt } from "./drawing";

export interface AnchorView {
  readonly candles: readonly ChartCandle[];
  xToTime(x: number): number;
  yToPrice(y: number): number | null;
  priceToY(price: number): number | null;
  logicalOf(t: number): number;
}

const snapPx = 14;

export function anchorAt(view: AnchorView, x: number, y: number, snap: boolean): Pt {
  const t = view.xToTime(x) || 0;
  const p = view.yToPrice(y) ?? 0;
  const n = view.candles.length;
  if (!snap || n === 0) return { t, p };
  const candle = view.candles[Math.max(0, Math.min(n - 1, Math.round(view.logicalOf(t))))];
  let best = { p, dist: Infinity };
  for (const price of [candle.open, candle.high, candle.low, candle.close]) {
    const py = view.priceToY(price);
    if (py !== null && Math.abs(py - y) < best.dist) best = { p: price, dist: Math.abs(py - y) };
  }
  return best.dist < snapPx ? { t: candle.time * 1000, p: best.p } : { t, p };
}
