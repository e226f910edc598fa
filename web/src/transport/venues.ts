// Venue names in venue-index order, source labels and the venue-and-market masks shared by charts and tape.
export const venueNames = ["binance", "bybit", "okx", "bitget", "gate", "mexc", "htx", "kucoin"] as const;

export const maskAll = 65535;
export const maskPerp = 21845; // even bits: perpetual markets
export const maskSpot = 43690; // odd bits: spot markets
// The markets the back end streams trades from: all but MEXC's spot market, which has no trade stream.
export const maskServed = maskAll & ~(1 << (venueNames.indexOf("mexc") * 2 + 1));

export function sourceLabel(src: number): string {
  return `${venueNames[src >> 1]}:${src & 1 ? "spot" : "perp"}`;
}
