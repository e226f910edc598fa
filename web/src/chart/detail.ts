// Whether the footprint cells are drawn at the current zoom: bars wide and tall enough for numbers.
import type { ChartCandle } from "./candles";

export const minCellSpacingPx = 12;
const minMedianHeightPx = 40;
const sampleCount = 40;

// Median pixel height of the visible bars, sampled; undefined when none could be measured.
export function medianBarHeight(
  candles: readonly ChartCandle[],
  first: number,
  last: number,
  priceToY: (price: number) => number | null,
): number | undefined {
  const stride = Math.max(1, Math.floor((last - first) / sampleCount));
  const heights: number[] = [];
  for (let i = first; i <= last && i < candles.length; i += stride) {
    const top = priceToY(candles[i].high);
    const bottom = priceToY(candles[i].low);
    if (top !== null && bottom !== null) heights.push(Math.abs(bottom - top));
  }
  if (heights.length === 0) return undefined;
  heights.sort((a, b) => a - b);
  return heights[Math.floor(heights.length / 2)];
}

export function cellsReadable(barSpacing: number, medianHeight: number | undefined): boolean {
  if (barSpacing < minCellSpacingPx) return false;
  return medianHeight === undefined || medianHeight >= minMedianHeightPx;
}
