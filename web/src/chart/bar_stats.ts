// The bar-statistics legend value of one candle: its trade statistics from the tick buffer where the
// buffer covers the bar, else the kline's taker split.
import { fmtNum, fmtVol } from "../shell/format";
import { hasTakerVolume, type ChartCandle } from "./candles";
import type { StudyOptions } from "./study_options";

export interface BarStat {
  buy: number;
  sell: number;
  buyUsd: number;
  sellUsd: number;
  n: number;
  max: number;
}

// [bar open time, buy volume, sell volume, buy USD, sell USD, trade count, largest trade USD]
export type BarStatRow = [number, number, number, number, number, number, number];

export function barStatMap(rows: readonly BarStatRow[]): Map<number, BarStat> {
  return new Map(rows.map(([t, buy, sell, buyUsd, sellUsd, n, max]) => [t, { buy, sell, buyUsd, sellUsd, n, max }]));
}

const minus = "\u2212";
const dash = "—";

export function barStatText(
  candle: ChartCandle, stats: ReadonlyMap<number, BarStat>, bufferStart: number, tfMs: number, so: StudyOptions,
  price: (v: number) => string,
): string {
  const open = candle.time * 1000;
  const stat = stats.get(open);
  let known: { buy: number; sell: number } | null = null;
  let counted: BarStat | null = null;
  let suffix = "";
  if (stat && stat.n > 0 && open + tfMs > bufferStart) {
    known = stat;
    counted = stat;
  } else if (hasTakerVolume(candle)) {
    known = { buy: candle.tb, sell: candle.volume - candle.tb };
    suffix = " (klines)";
  }
  const parts: string[] = [];
  if (so.bsOhlc) parts.push(`O ${price(candle.open)} H ${price(candle.high)} L ${price(candle.low)} C ${price(candle.close)}`);
  if (so.bsVol) parts.push(`Vol T ${fmtVol(known ? known.buy + known.sell : candle.volume)}`);
  if (so.bsBuySell) parts.push(known ? `B ${fmtVol(known.buy)} S ${fmtVol(known.sell)}` : `B ${dash} S ${dash}`);
  if (so.bsDelta) {
    const delta = known ? known.buy - known.sell : null;
    parts.push(delta === null ? `D ${dash}` : `D ${delta < 0 ? minus : "+"}${fmtVol(Math.abs(delta))}`);
  }
  if (so.bsCount) parts.push(`Trades ${counted ? fmtNum(counted.n, 1) : dash}`);
  if (so.bsAvg) parts.push(`Avg ${counted ? `$${fmtNum((counted.buyUsd + counted.sellUsd) / counted.n, 1)}` : dash}`);
  if (so.bsMax) parts.push(`Max ${counted ? `$${fmtNum(counted.max, 1)}` : dash}`);
  return parts.join("  ·  ") + suffix;
}
