// The trainer page's calls to the back end, one per command, over the typed call: a wrong name or key fails
// the type check. The calls that may wait on downloads count in the load tracker, which shows the progress
// strip while they take long.
import type { Invoke } from "../transport/api";
import type { LoadTracker } from "./load_tracker";

export type Tf = "1m" | "5m" | "15m" | "1h" | "4h" | "1d";
export type Mode = "majors" | "shitcoins";

export const timeframes: ReadonlyArray<{ tf: Tf; seconds: number }> = [
  { tf: "1m", seconds: 60 }, { tf: "5m", seconds: 300 }, { tf: "15m", seconds: 900 },
  { tf: "1h", seconds: 3600 }, { tf: "4h", seconds: 14_400 }, { tf: "1d", seconds: 86_400 },
];

export const tfSeconds = (tf: Tf): number => timeframes.find((row) => row.tf === tf)?.seconds ?? 3600;

export interface SessionOptions {
  mode: Mode;
  tf: Tf;
  historyBars: number;
  blind: boolean;
}

export interface StatsFilter {
  mode: string;
  side: string;
  tf: string;
  tag: string;
}

export type TrainerClient = ReturnType<typeof trainerClient>;

const orNull = (text: string) => (text === "" ? null : text);

export function trainerClient(invoke: Invoke, tracker: LoadTracker) {
  const tracked = <T>(call: Promise<T>) => tracker.track(call);
  return {
    majors: () => invoke("bt_get_majors"),
    setMajorsOverride: (tickers: string[] | null) => invoke("bt_set_majors_override", { tickers }),
    resolveSymbol: (ticker: string) => invoke("bt_resolve_symbol", { ticker }),
    getSetting: (key: string) => invoke("bt_get_setting", { key }),
    setSetting: (key: string, value: unknown) => invoke("bt_set_setting", { key, value }),
    startSession: (options: SessionOptions, symbol: string, startMs: number) =>
      tracked(invoke("bt_start_session", { ...options, symbol, startMs })),
    startRandom: (options: SessionOptions, minVolume: number, required: string[]) =>
      tracked(invoke("bt_start_random", { ...options, minVolume, required })),
    listShitcoins: () => invoke("bt_list_shitcoins"),
    recorderGet: () => invoke("bt_recorder_get"),
    recorderSet: (cfg: unknown) => invoke("bt_recorder_set", { cfg }),
    packStatus: () => invoke("bt_pack_status"),
    packStart: (majors: number, shitcoins: number, minVolume: number, required: string[]) =>
      invoke("bt_pack_start", { majors, shitcoins, minVolume, required }),
    packCancel: () => invoke("bt_pack_cancel"),
    packResetUsed: () => invoke("bt_pack_reset_used"),
    packClear: () => invoke("bt_pack_clear"),
    setOffline: (on: boolean) => invoke("bt_set_offline", { on }),
    startPackCase: (options: SessionOptions) => tracked(invoke("bt_start_pack_case", { ...options })),
    panel: (sessionId: number) => invoke("bt_get_panel", { sessionId }),
    panelSeries: (sessionId: number) => invoke("bt_get_panel_series", { sessionId }),
    noTrade: (sessionId: number, tf: Tf) => tracked(invoke("bt_no_trade", { sessionId, tf })),
    stats: (filter: StatsFilter, groupBy: string) =>
      invoke("bt_get_stats", { mode: orNull(filter.mode), side: orNull(filter.side), tf: orNull(filter.tf), tag: orNull(filter.tag), groupBy }),
    cancelLoad: () => invoke("bt_cancel_load"),
    exportCsv: () => invoke("bt_export_csv"),
    exportReview: () => invoke("bt_export_review"),
    chart: (sessionId: number, tf: Tf, bars: number) => tracked(invoke("bt_get_chart", { sessionId, tf, bars })),
    step: (sessionId: number, tf: Tf, n: number) => tracked(invoke("bt_step", { sessionId, tf, n })),
    getTrade: (sessionId: number) => invoke("bt_get_trade", { sessionId }),
    placePlan: (sessionId: number, plan: unknown, tf: Tf) => tracked(invoke("bt_place_plan", { sessionId, plan, tf })),
    tradeOrder: (sessionId: number, order: unknown) => invoke("bt_trade_order", { sessionId, order }),
    finishTrade: (sessionId: number) => tracked(invoke("bt_finish_trade", { sessionId })),
    revealChart: (sessionId: number, tf: Tf, barsBack: number, barsAfter: number) =>
      invoke("bt_get_reveal_chart", { sessionId, tf, barsBack, barsAfter }),
  };
}
