// The pages of candles a view asks for: the first one, from the store or, below a minute, built from the
// ticks of the last few hundred bars; and the page before the oldest bar it holds.
import { asCandlePage } from "./chart_api";
import { toChartCandle, type ChartCandle } from "./candles";
import type { ChartSurface } from "./surface";

type PageQuery = Pick<ChartSurface, "api" | "symbol" | "tfMin" | "tfMs" | "subMinute" | "now">;

export interface FirstPage {
  candles: ChartCandle[];
  source: string;
  reachedStart: boolean;
  partial: boolean;
  // what the chart says while it has no candle
  emptyText: string;
}

const subMinuteSpanMs = 259200000;
const subMinuteBars = 400;

export async function firstPage(query: PageQuery): Promise<FirstPage> {
  if (query.subMinute) {
    const candles = await tickPage(query);
    return { ...candles, reachedStart: true, partial: false, emptyText: "Waiting for ticks…" };
  }
  const page = asCandlePage(await query.api.candles(query.symbol, query.tfMin, null));
  return {
    candles: (page.candles ?? []).map(toChartCandle),
    source: page.source ?? "",
    reachedStart: page.reached_start === true,
    partial: page.partial === true,
    emptyText: "No candles",
  };
}

export async function tickPage(query: PageQuery): Promise<{ candles: ChartCandle[]; source: string }> {
  const to = query.now() + query.tfMs;
  const from = to - Math.min(subMinuteSpanMs, subMinuteBars * query.tfMs);
  const page = asCandlePage(await query.api.tickCandles(query.symbol, query.tfMs, from, to));
  return { candles: (page.candles ?? []).map(toChartCandle), source: `${page.source ?? ""} ticks` };
}

// the bars before `firstTime` (seconds), oldest first, and whether the store has none older
export async function olderPage(query: PageQuery, firstTime: number): Promise<{ candles: ChartCandle[]; reachedStart: boolean }> {
  const page = asCandlePage(await query.api.candles(query.symbol, query.tfMin, firstTime * 1000));
  return { candles: (page.candles ?? []).map(toChartCandle), reachedStart: page.reached_start === true };
}
