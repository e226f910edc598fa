// What the chart view asks of the back end, and the records it gets back.
import type { Api } from "../transport/api";
import type { LiveCandle } from "./candles";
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

// The commands the chart asks, with the back end's reply types.
export type ChartApi = Pick<
  Api,
  | "candles" | "tickCandles" | "bufferInfo" | "footprint" | "loadHistory" | "bigTrades" | "footprintSignals"
  | "footprintSignalsLive" | "cvd" | "oiSeries" | "fundingCurve" | "bookPoll" | "liquidations" | "barStats"
  | "positioningSeries" | "alertsList" | "alertSave" | "alertDelete"
>;

// The documents among the answers, which the command table leaves untyped, are trusted to these shapes; absent
// parts read as empty.
export const asCandlePage = (value: unknown) => (value ?? {}) as CandlePage;
export const asBufferInfo = (value: unknown) => (value ?? {}) as BufferInfo;
export const asHistory = (value: unknown) => (value ?? {}) as HistoryAnswer;
