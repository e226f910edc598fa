// Where the candles' volumes come from, and when a value made of them must say so: the footprint sums the
// tab's venues, while the candles, their volume and taker volume are one venue's perpetual market.
import { venueNames } from "../transport/venues";

const venueTitles: Record<string, string> = {
  binance: "Binance", bybit: "Bybit", okx: "OKX", bitget: "Bitget", gate: "Gate", mexc: "MEXC", htx: "HTX", kucoin: "KuCoin",
};
const ticksSuffix = " ticks";

// The candle source as the back end answers it: a venue's name, followed by " ticks" below a minute.
function parsed(source: string): { venue: string; ticks: boolean } {
  const ticks = source.endsWith(ticksSuffix);
  return { venue: ticks ? source.slice(0, -ticksSuffix.length) : source, ticks };
}

// The candle source in words: "Binance perp klines", "Binance perp ticks"; the empty text while unknown.
export function candleSourceText(source: string): string {
  const { venue, ticks } = parsed(source);
  if (venue === "") return "";
  return `${venueTitles[venue] ?? venue} perp ${ticks ? "ticks" : "klines"}`;
}

// What a value made of the candles adds to its name: nothing when the footprint's venues are that very
// market, else the candle source.
export function candleSourceNote(source: string, mask: number): string {
  const venue = venueNames.indexOf(parsed(source).venue as (typeof venueNames)[number]);
  if (venue >= 0 && mask === 1 << (venue * 2)) return "";
  return candleSourceText(source);
}
