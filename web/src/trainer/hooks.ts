// Where the rest of the trainer plugs into the page and its ticket: the finish and pass flows with their
// results, the statistics, the settings and pack dialogs, the recorder and the data panel. The page builds
// the elements these parts fill and calls them at their moments; without them a closed trade only shows
// its status.
import type { Rec } from "../tools/analyzer_records";
import type { BlindClock } from "./blind_clock";
import type { Mode, Tf, TrainerClient } from "./client";
import type { Keyed } from "./layout";
import type { Mark, ReplayChart } from "./replay_chart";

export type Listen = (event: string, handler: (payload: unknown) => void) => unknown;

// What the page offers the ticket and the parts.
export interface PageOps {
  chart: ReplayChart;
  session(): number | null;
  tf(): Tf;
  historyShown(): number;
  // steps n bars of `tf` (the chart's timeframe when absent); false when refused or failed
  stepUnit(n: number, tf?: Tf): Promise<boolean>;
  randomAgain(): void;
  notice(text: string, error?: boolean): void;
  // enables or disables Step, Step N and Play; disabling also stops play
  setStepping(on: boolean): void;
}

export type TicketPhase = "idle" | "planning" | "trade" | "finished";

export interface SimCfg {
  maker_fee: number;
  taker_fee: number;
  slippage: number;
  slippage_shitcoins: number;
  account: number;
  risk_pct: number;
  sl_first: boolean;
  [key: string]: unknown;
}

// What the parts may use of the ticket.
export interface TicketSeat {
  phase(): TicketPhase;
  // the current trade record as the back end sent it, null before a plan is placed
  trade(): Rec | null;
  // ends the replay: the finished phase blocks stepping and older-bar loads until the next start; shows
  // the result box (`resultBox`) in place of the other sections
  setFinished(trade: Rec | null): void;
  // the fill markers of a trade on the chart's bars as they are now
  fillMarks(trade: Rec): Mark[];
  simCfg(): SimCfg;
  setCfg(cfg: SimCfg): void;
}

export interface TrainerSeat {
  client: TrainerClient;
  listen: Listen;
  // the page's elements by key: resultBox, statsView, tip, packModal, settings, panel, minis, packBtn,
  // statsBtn, settingsBtn, offPill, recPill, packLeft, fromPack, optsHint, the four required-data boxes, minVol
  keys: Keyed;
  ops: PageOps;
  ticket: TicketSeat;
  mode(): Mode;
  clock(): BlindClock;
  // turns blind mode off once the future is revealed: real dates on the axis and in the log
  unblind(): void;
  // the settings the dialogs change, applied to the page at once
  setHistoryBars(bars: number): void;
  setShowVolume(on: boolean): void;
  setShowMinis(on: boolean): void;
  // the options the settings dialog shows, as the page holds them now
  options(): { historyBars: number; showVolume: boolean; showMinis: boolean };
  // the coin of a session that is not blind, else null
  symbol(): string | null;
  // an unfinished session's chart again with max(bars shown, history length) bars, the ticket's lines redrawn
  reloadChart(): Promise<void>;
  reloadCoins(): Promise<void>;
  // the page's root is in the document and displayed
  visible(): boolean;
}

export interface TrainerParts {
  // the page's initialisation: recorder and pack status, their events, the buttons the parts own
  start(): Promise<void>;
  // "Finish & reveal" (`confirm` true) or a trade that closed during a step (no question asked)
  finish(confirm: boolean): void;
  // "No trade"
  pass(): void;
  // the timeframe changed while finished: draw the revealed chart again
  redrawFinished(): Promise<void>;
  // a new session: forget the finish and no-trade replies
  reset(): void;
  // the pack status after a start from the pack or a mode switch
  refreshPack(): void;
  // the required-data boxes or the minimum volume changed
  updateHint(): void;
  // the data panel of Shitcoins mode
  panelReset(): void;
  panelRefresh(): void;
  panelThrottled(): void;
  // the page is gone: stop polling and listening
  dispose(): void;
}

export type TrainerPartsMaker = (seat: TrainerSeat) => TrainerParts;

// Until the parts are plugged in: nothing is finished or passed, and a closed trade keeps its status.
export const statusOnlyParts: TrainerPartsMaker = () => ({
  start: async () => {},
  finish: () => {},
  pass: () => {},
  redrawFinished: async () => {},
  reset: () => {},
  refreshPack: () => {},
  updateHint: () => {},
  panelReset: () => {},
  panelRefresh: () => {},
  panelThrottled: () => {},
  dispose: () => {},
});
