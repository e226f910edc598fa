// What a tool page needs of the page around it.
import type { Invoke } from "../transport/api";
import type { Timers } from "./job_follow";

export interface ToolDeps {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  timers: Timers;
  saveSoon: () => void;
  openAnalysis: (tickers: string[]) => void;
  openChart: (symbol: string, background: boolean) => void;
}
