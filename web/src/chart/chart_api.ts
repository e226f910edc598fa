// What the chart view asks of the back end, and the records it gets back.
import type { LiveCandle } from "./candles";
import type { FootprintAnswer } from "./footprint_feed";
import type { HistoryAnswer } from "./tick_history";

export interface SymbolMeta {
  tick_size: number;
  price_precision: number;
}

export interface CandlePage {
  candles?: LiveCandle[];
  reached_start?: boolean;
  source?: string;
  partial?: boolean;
}

export interface BufferInfo {
  buffer_start?: number;
  live_start?: number;
}

export interface ChartApi {
  // before: null for the newest page
  candles(symbol: string, tfMin: number, before: number | null): Promise<unknown>;
  tickCandles(symbol: string, tfMs: number, from: number, to: number): Promise<unknown>;
  bufferInfo(symbol: string): Promise<unknown>;
  footprint(symbol: string, tfMin: number, from: number, to: number, group: number, mask: number): Promise<unknown>;
  loadHistory(symbol: string, from: number, to: number): Promise<unknown>;
  bigTrades(symbol: string, from: number, to: number, minNotional: number, mask: number, limit: number): Promise<unknown>;
  footprintSignals(symbol: string, tfMin: number, from: number, to: number, group: number, mask: number, cfg: unknown): Promise<unknown>;
  footprintSignalsLive(symbol: string, tfMin: number, group: number, mask: number, cfg: unknown): Promise<unknown>;
  cvd(symbol: string, tfMin: number, from: number, to: number, mode: string, param: number, usd: boolean, mask: number): Promise<unknown>;
  oiSeries(symbol: string, from: number, clean?: boolean): Promise<unknown>;
  fundingCurve(symbol: string): Promise<unknown>;
  bookPoll(symbol: string, bucketTicks: number, rangePct: number, since: number, liveLevels: number): Promise<unknown>;
  liquidations(symbol: string, from: number): Promise<unknown>;
  barStats(symbol: string, tfMin: number, from: number, to: number, mask: number): Promise<unknown>;
  positioningSeries(symbol: string, tfMin: number, from: number | null): Promise<unknown>;
  alertsList(): Promise<unknown>;
  alertSave(alert: unknown): Promise<unknown>;
  alertDelete(id: string): Promise<unknown>;
}

// The answers are trusted to the shape the command table gives them; absent parts read as empty.
export const asCandlePage = (value: unknown) => (value ?? {}) as CandlePage;
export const asBufferInfo = (value: unknown) => (value ?? {}) as BufferInfo;
export const asFootprint = (value: unknown) => (value ?? {}) as FootprintAnswer;
export const asHistory = (value: unknown) => (value ?? {}) as HistoryAnswer;
