// The chart of the active chart tab as the shell sees it: one view at a time, built on
// activation, its view subscription, and the back end's events routed to it.
import { shellHooks } from "../shell/hooks";
import { allLive, type HealthSnapshot } from "../shell/status_bar";
import type { Tab } from "../shell/ui_state";
import type { Api } from "../transport/api";
import type { ChartApi, SymbolMeta } from "./chart_api";
import { ChartView } from "./chart_view";
import { flowRoles, subscribedTfMin, type FlowPayload, type ViewKey } from "./flow";
import { mainCvdKind, signalKind } from "./layer_kinds";
import { feedSilence } from "./silence_chip";

declare module "../shell/hooks" {
  interface ShellHooks {
    // the view of the chart tab shown, undefined while none is
    getView?: () => ChartView | undefined;
  }
}

// The view subscription as set_view takes it.
type ViewRecord = { symbol: string; tf_min: number; group: number; mask: number };

export type ChartTabApi = ChartApi & Pick<Api, "setView" | "getSettings">;

export interface ChartTabDeps {
  api: ChartTabApi;
  saveSoon: () => void;
  doc: () => { chartStyle: Record<string, unknown>; tz: string };
  // shows the tab again, which builds a new view
  reload: () => void;
}

// "candles-filled": the store filled the candles of a symbol's timeframe; "replayed": a symbol's trades were
// replayed into the store. Both payloads are trusted to the shape the back end sends.
export interface CandlesFilled {
  symbol?: string;
  tfMin?: number;
}
export const readCandlesFilled = (raw: unknown) => (raw ?? {}) as CandlesFilled;
export const readReplayed = (raw: unknown) => (raw ?? {}) as { symbol?: string };

const replayedTickRefreshMs = 8000;

const viewKeyOf = (record: ViewRecord): ViewKey => ({ tfMin: record.tf_min, group: record.group, mask: record.mask });

export class ChartTab {
  view: ChartView | undefined;
  private sessionOffsetMs = 0;
  // the hub keeps sending for it until the next view's set_view lands
  private confirmed: ViewRecord | null = null;
  // whether the last health snapshot had every stream of that symbol live
  private streams: { symbol: string; live: boolean } | null = null;

  constructor(private deps: ChartTabDeps) {}

  // Builds the view for the tab once add_symbol answered; stale unless still current after each wait.
  async show(host: HTMLElement, tab: Tab, meta: SymbolMeta, current: () => boolean): Promise<void> {
    this.close();
    try {
      this.sessionOffsetMs = (await this.deps.api.getSettings()).session_off_ms;
    } catch {
      // the offset read last time stays
    }
    if (!current()) return;
    const { chartStyle, tz } = this.deps.doc();
    const view = new ChartView(host, tab, meta, {
      api: this.deps.api,
      saveSoon: this.deps.saveSoon,
      chartStyle,
      tz,
      onAutoGroup: () => this.sendView(),
    });
    view.sessionOffsetMs = this.sessionOffsetMs;
    if (this.confirmed?.symbol === view.symbol) view.subscribed = viewKeyOf(this.confirmed);
    this.view = view;
    shellHooks.getView = () => this.view;
    await view.loadInitial();
    if (!view.destroyed) this.sendView();
  }

  sendView(): void {
    const view = this.view;
    if (!view || view.destroyed) return;
    const record = { symbol: view.symbol, tf_min: subscribedTfMin(view.tfMin), group: view.groupTicks, mask: view.mask };
    this.deps.api.setView(record).then(
      () => {
        this.confirmed = record;
        view.subscribed = viewKeyOf(record);
      },
      () => {},
    );
  }

  close(): void {
    this.view?.destroy();
    this.view = undefined;
  }

  onFlow(payload: FlowPayload | null): void {
    this.view?.onFlow(payload);
  }

  // whether a flow event's trades are the shown view's own
  countsTrades(flow: FlowPayload): boolean {
    const view = this.view;
    if (!view) return false;
    return flowRoles(flow, { tfMin: view.tfMin, group: view.groupTicks, mask: view.mask }, view.subscribed).countsTrades;
  }

  onCandlesFilled({ symbol, tfMin }: CandlesFilled): void {
    const view = this.view;
    if (view && view.partialCandles && symbol === view.symbol && tfMin === view.tfMin) this.deps.reload();
  }

  // A first page answered from the store alone is asked for again once the symbol's streams are all live
  // after they were not: the venue that could not fill it is likely back.
  onHealth(snapshot: HealthSnapshot): void {
    const view = this.view;
    if (!view) return;
    const live = allLive(snapshot, view.symbol);
    const back = live && this.streams?.symbol === view.symbol && !this.streams.live;
    this.streams = { symbol: view.symbol, live };
    if (back && view.partialCandles) this.deps.reload();
  }

  // Each second, with the back end's time: the plot says so while no selected source brings trades.
  onClock(snapshot: HealthSnapshot, nowMs: number): void {
    const view = this.view;
    if (view && !view.destroyed) view.silence.show(feedSilence(snapshot, view.symbol, view.mask, nowMs));
  }

  onReplayed({ symbol }: { symbol?: string }): void {
    const view = this.view;
    if (!view || symbol !== view.symbol) return;
    view.fpMode.feed.forgetCover();
    void view.fpMode.fetchFootprint(true);
    view.layerOf(signalKind).refresh();
    // the panes and the main chart's CVD lines held the values of the trades before the replay
    for (const pane of view.panes) void pane.build();
    view.layerOf(mainCvdKind).rebuild();
    view.overlay.schedule();
    if (view.subMinute) setTimeout(() => void view.refreshTickCandles(), replayedTickRefreshMs);
  }
}
