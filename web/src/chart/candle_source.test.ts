import { describe, expect, it } from "vitest";
import { maskAll, maskPerp } from "../transport/venues";
import { candleSourceNote, candleSourceText } from "./candle_source";

describe("the candles' source in words", () => {
  it.each([
    ["binance", "Binance perp klines"],
    ["okx", "OKX perp klines"],
    ["kucoin ticks", "KuCoin perp ticks"],
    ["newvenue", "newvenue perp klines"],
    ["", ""],
  ])("%j reads %j", (source, text) => expect(candleSourceText(source)).toBe(text));

  it.each([
    // the footprint sums other markets than the candles': the value names its own
    ["binance", maskAll, "Binance perp klines"],
    ["binance", maskPerp, "Binance perp klines"],
    ["binance", 0b11, "Binance perp klines"],
    ["bybit", 1, "Bybit perp klines"],
    ["binance ticks", 0b10, "Binance perp ticks"],
    // the footprint is that very market
    ["binance", 1, ""],
    ["bybit", 0b100, ""],
    ["gate ticks", 1 << 8, ""],
    ["", maskAll, ""],
  ])("%j under mask %i adds %j", (source, mask, note) => expect(candleSourceNote(source, mask)).toBe(note));
});
