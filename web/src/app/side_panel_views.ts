// The side panels' views as the page builds them, each when its panel is first shown, and the page's events
// they follow: what a view needs of the page reaches it through these, and goes with it.
import type { FlowPayload } from "../chart/flow";
import type { FeedHost } from "../overview/feed_host";
import type { FeedStores } from "../overview/stores";
import { DomPanel } from "../panels/dom";
import { OnchainPanel } from "../panels/onchain";
import { SignalsPanel } from "../panels/signals";
import { StatsPanel } from "../panels/stats";
import { TapePanel } from "../panels/tape";
import { WatchlistPanel } from "../panels/watchlist";
import type { Favourites } from "../shell/favourites";
import type { MarketRow } from "../shell/market_rows";
import type { PanelMount } from "../shell/panels";
import type { Tab, UiDocument } from "../shell/ui_state";

export interface PanelEvents {
  // the chart tab shown: its symbol and its price format
  chart: { symbol: string; tickSize: number; precision: number };
  // each new last price of the shown chart
  price: number;
  // each health snapshot, as the back end sends it
  health: unknown;
  // the flow events of the shown chart's own view
  trades: FlowPayload;
  // the market list, fetched at the page's start
  markets: readonly MarketRow[];
  // the favourites, the tabs or the active tab changed
  watchlist: undefined;
  // the settings windows applied a change to every view
  applied: undefined;
}

export interface PanelDeps {
  doc: () => UiDocument;
  activeTab: () => Tab;
  saveSoon: () => void;
  tz: () => string;
  favourites: Favourites;
  feeds: { host: FeedHost; stores: FeedStores };
  changeSymbol: (symbol: string) => void;
  openPicker: (title: string, onPick: (symbol: string) => void) => void;
}

export function sidePanelMounts(deps: PanelDeps): Record<string, PanelMount<PanelEvents>> {
  const { doc, activeTab, saveSoon, tz } = deps;
  return {
    watch: (context) => {
      const watch = new WatchlistPanel({
        invoke: context.invoke, doc, activeTab, saveSoon, favourites: deps.favourites, onPick: deps.changeSymbol, openPicker: deps.openPicker,
      });
      context.follow("markets", (rows) => watch.takeMarkets(rows));
      context.follow("health", (raw) => watch.setSnap(raw));
      context.follow("chart", ({ symbol, precision }) => watch.setChart(symbol, precision));
      context.follow("price", (price) => watch.setLast(price));
      context.listen("watchlist", () => watch.refresh());
      return watch;
    },
    tape: (context) => {
      const tape = new TapePanel({ invoke: context.invoke, activeTab, saveSoon, tz });
      context.follow("chart", ({ symbol, precision }) => tape.setSymbol(symbol, precision));
      context.listen("trades", (flow) => tape.onFlow(flow));
      return tape;
    },
    stats: (context) => {
      const stats = new StatsPanel(context.invoke, tz);
      context.follow("chart", ({ symbol }) => stats.setSymbol(symbol));
      context.listen("applied", () => stats.setSymbol(activeTab().symbol));
      return stats;
    },
    dom: (context) => {
      const dom = new DomPanel(context.invoke);
      context.follow("chart", ({ symbol, tickSize, precision }) => dom.setSymbol(symbol, tickSize, precision));
      context.follow("price", (price) => dom.setLast(price));
      return dom;
    },
    signals: () => new SignalsPanel(),
    onchain: (context) => {
      const onchain = new OnchainPanel({ ...deps.feeds, doc, saveSoon });
      context.follow("chart", ({ symbol }) => onchain.setSymbol(symbol));
      return onchain;
    },
  };
}
