// The watchlist: the favourites and the tabs' symbols with their 24-hour figures, as a sortable table
// with the active symbol's stream health under it, or as a heatmap of tiles sized by volume.
import { errorText } from "../shell/error_text";
import "./panels.css";
import type { Invoke } from "../transport/api";
import { venueNames } from "../transport/venues";
import { contextMenu, toast } from "../shell/boxes";
import { chartLinkMenu } from "../shell/chart_link";
import { elem } from "../shell/elem";
import type { Favourites } from "../shell/favourites";
import { fmtNum } from "../shell/format";
import { icon } from "../shell/icons";
import { changeText, fetchMarkets, priceText, usdtForm, type MarketRow } from "../shell/market_rows";
import type { PanelView } from "../shell/panels";
import { readHealth } from "../shell/status_bar";
import { symbolDisplayName } from "../shell/symbols";
import { isChartTab, type Tab, type UiDocument } from "../shell/ui_state";
import { WatchHeatmap } from "./watch_heatmap";
import {
  healthCell, listedSymbols, nextWatchSort, orderWatch, readHealthStreams, symbolStatus, watchColumns, type HealthStream, type WatchSort,
} from "./watch_rows";

export interface WatchlistDeps {
  invoke: Invoke;
  doc: () => UiDocument;
  activeTab: () => Tab;
  saveSoon: () => void;
  favourites: Favourites;
  onPick: (symbol: string) => void;
  openPicker: (title: string, onPick: (symbol: string) => void) => void;
}

const marketsMs = 20000;
const defaultColumns = ["price", "change", "volume"];
const noCapTip = "Needs a market-cap data source (not available keyless)";

interface Snapshot {
  streams: HealthStream[];
  throttled: Array<{ exchange: string; throttled: boolean }>;
}

function cellText(row: MarketRow | undefined, column: string, live: string): string {
  if (column === "price" && live) return live;
  if (!row) return "—";
  switch (column) {
    case "price": return priceText(row.price);
    case "change": return changeText(row.change);
    case "volume": return fmtNum(row.volume, 1);
    case "trades": return row.trades === undefined ? "—" : fmtNum(row.trades, 1);
    default: return "—";
  }
}

export class WatchlistPanel implements PanelView {
  readonly el = elem("div", { class: "panel watch" });
  private markets = new Map<string, MarketRow>();
  private sort: WatchSort = { key: "symbol", ascending: true };
  private snap: Snapshot | null = null;
  private attached = false;
  private toolbar = elem("div", { class: "psub row" });
  private content = elem("div", { class: "watch-content" });
  private health = elem("div", { class: "watch-health" });
  private heatmap: WatchHeatmap;
  private timer: ReturnType<typeof setInterval>;
  // The shown chart's symbol and its last price: beside the live chart the 20 s old list would read as a
  // wrong price. Its cell is written in place on every price.
  private live = { symbol: "", precision: 2, price: Number.NaN };
  private liveCell: HTMLElement | undefined;

  constructor(private deps: WatchlistDeps) {
    this.heatmap = new WatchHeatmap({
      isFav: (symbol) => deps.favourites.isFav(symbol),
      active: () => deps.activeTab().symbol,
      onPick: (symbol) => deps.onPick(symbol),
      remove: (symbol) => this.removeFav(symbol),
    });
    this.el.append(this.toolbar, this.content, this.health);
    this.timer = setInterval(() => {
      if (this.attached) void this.loadMarkets();
    }, marketsMs);
  }

  dispose(): void {
    clearInterval(this.timer);
    this.heatmap.stop();
  }

  show(): void {
    this.attached = true;
    this.render();
  }

  hide(): void {
    this.attached = false;
    this.heatmap.stop();
  }

  refresh(): void {
    this.render();
  }

  // Every health snapshot: the block under the table.
  setSnap(raw: unknown): void {
    this.snap = { streams: readHealthStreams(raw), throttled: readHealth(raw).throttled };
    if (this.attached) {
      this.renderHealth();
      if (this.view() === "table") this.renderTable();
    }
  }

  // the chart shown, before its first price; its price is written as the top bar writes it
  setChart(symbol: string, precision: number): void {
    this.live = { symbol, precision, price: Number.NaN };
    if (this.attached && this.view() === "table") this.renderTable();
  }

  setLast(price: number): void {
    this.live.price = price;
    if (this.liveCell?.isConnected && this.liveText()) this.liveCell.textContent = this.liveText();
  }

  private liveText(): string {
    const { price, precision } = this.live;
    return Number.isFinite(price) && price > 0 ? price.toFixed(precision) : "";
  }

  private view(): "table" | "heatmap" {
    return this.deps.doc().watch.view === "heatmap" ? "heatmap" : "table";
  }

  private columns(): string[] {
    const cols = this.deps.doc().watch.cols;
    const valid = Array.isArray(cols) ? cols.filter((col): col is string => watchColumns.some((column) => column.id === col)) : defaultColumns;
    return valid;
  }

  private listed(): string[] {
    const doc = this.deps.doc();
    return listedSymbols(this.deps.favourites.list(), doc.tabs.filter(isChartTab).map((tab) => tab.symbol));
  }

  // the page's market list, fetched at its start and again here every while the panel is shown
  takeMarkets(rows: readonly MarketRow[]): void {
    this.markets = new Map(rows.map((row) => [row.symbol, row]));
    this.render();
  }

  private async loadMarkets(): Promise<void> {
    try {
      this.takeMarkets(await fetchMarkets(this.deps.invoke));
    } catch {
      // the figures stay as they were
    }
  }

  render(): void {
    this.renderToolbar();
    if (this.view() === "heatmap") {
      this.health.replaceChildren();
      const tiles = this.listed().flatMap((symbol) => {
        const row = this.markets.get(symbol);
        return row ? [row] : [];
      });
      this.heatmap.show(this.content, tiles);
      return;
    }
    this.heatmap.stop();
    this.renderTable();
    this.renderHealth();
  }

  private renderToolbar(): void {
    const heat = this.view() === "heatmap";
    this.toolbar.replaceChildren(
      elem("button", { title: "Add symbol", onClick: () => this.deps.openPicker("Add watchlist symbol", (symbol) => this.addFav(symbol)) }, icon("plus", 14)),
      elem("span", { class: "sp" }),
      elem("button", {
        class: heat ? "active" : null,
        title: heat ? "Switch to table" : "Switch to heatmap",
        onClick: () => {
          this.deps.doc().watch.view = heat ? "table" : "heatmap";
          this.deps.saveSoon();
          this.render();
        },
      }, icon("grid", 14)),
      elem("button", { title: "Columns", onClick: (event: MouseEvent) => this.openColumns(event.currentTarget as HTMLElement) }, icon("settings", 14)),
    );
  }

  private openColumns(anchor: HTMLElement): void {
    const box = anchor.getBoundingClientRect();
    const shown = this.columns();
    contextMenu(box.left, box.bottom + 6, watchColumns.map((column) => ({
      label: `${shown.includes(column.id) ? "✓ " : ""}${column.label}`,
      fn: () => {
        const next = shown.includes(column.id) ? shown.filter((id) => id !== column.id) : [...shown, column.id];
        this.deps.doc().watch.cols = next;
        this.deps.saveSoon();
        this.render();
      },
    })));
    const menu = document.querySelector<HTMLElement>(".menu.mroot");
    menu?.append(elem("div", { class: "mrule" }), ...["Market Cap", "FDV"].map((label) => elem("div", { class: "mitem off", title: noCapTip, text: label })));
  }

  private addFav(symbol: string): void {
    this.deps.favourites.addFav(symbol).catch((error: unknown) => toast(errorText(error)));
  }

  private removeFav(symbol: string): void {
    this.deps.favourites.removeFav(symbol);
  }

  private renderTable(): void {
    const columns = this.columns();
    const grid = `minmax(90px, 1.5fr) ${columns.map(() => "1fr").join(" ")} 22px`;
    const active = this.deps.activeTab().symbol;
    const sortIcon = (key: string) => (this.sort.key === key ? (this.sort.ascending ? " ▲" : " ▼") : "");
    const header = elem("div", { class: "watch-row watch-head dim", style: { gridTemplateColumns: grid } },
      elem("span", { text: `Symbol${sortIcon("symbol")}`, onClick: () => this.sortBy("symbol") }),
      ...columns.map((id) => elem("span", { text: `${watchColumns.find((column) => column.id === id)!.label}${sortIcon(id)}`, onClick: () => this.sortBy(id) })),
      elem("span"));
    this.liveCell = undefined;
    const rows = orderWatch(this.listed(), this.markets, this.sort).map((symbol) => {
      const market = this.markets.get(symbol);
      const live = symbol === active && symbol === this.live.symbol ? this.liveText() : "";
      const fav = this.deps.favourites.isFav(symbol);
      const name = symbolDisplayName(symbol);
      const row = elem(
        "div",
        { class: `watch-row${symbol === active ? " on" : ""}`, style: { gridTemplateColumns: grid }, onClick: () => this.deps.onPick(symbol) },
        elem("span", { class: "watch-sym" },
          elem("i", { class: `dot ${symbolStatus(this.snap?.streams, symbol)}` }), elem("b", { text: usdtForm(symbol) }), name ? elem("small", { class: "dim", text: name }) : null),
        ...columns.map((id) => {
          const cell = elem("span", {
            class: `mono ${id === "change" && market ? (market.change >= 0 ? "up" : "down") : id === "price" ? "" : "dim"}`,
            text: cellText(market, id, live),
          });
          if (id === "price" && symbol === active && symbol === this.live.symbol) this.liveCell = cell;
          return cell;
        }),
        fav
          ? elem("button", { class: "watch-x", title: "Remove from watchlist", onClick: (event: MouseEvent) => {
              event.stopPropagation();
              this.removeFav(symbol);
            } }, icon("close", 12))
          : elem("span"),
      );
      chartLinkMenu(row, symbol, () => (this.deps.favourites.isFav(symbol) ? [{ label: "Remove from watchlist", fn: () => this.removeFav(symbol) }] : []));
      return row;
    });
    this.content.replaceChildren(header, ...rows);
  }

  private sortBy(key: string): void {
    this.sort = nextWatchSort(this.sort, key);
    this.renderTable();
  }

  private renderHealth(): void {
    if (!this.snap || this.view() !== "table") {
      this.health.replaceChildren();
      return;
    }
    const symbol = this.deps.activeTab().symbol;
    const { streams, throttled } = this.snap;
    const cell = (src: number) => {
      const found = healthCell(streams, symbol, src);
      if (!found) return elem("span", { class: "dim", text: "–" });
      return elem("span", { class: `hcell ${found.state}`, title: found.tip }, elem("i", { class: `dot ${found.state}` }), found.text);
    };
    this.health.replaceChildren(
      elem("div", { class: "dim watch-health-h", text: "Stream health · perp / spot" }),
      ...venueNames.map((venue, index) =>
        elem("div", { class: "hrow" },
          elem("span", {}, venue, throttled.some((entry) => entry.exchange === venue && entry.throttled) ? elem("span", { class: "chip hthrottled", text: "THROTTLED" }) : null),
          cell(index * 2), cell(index * 2 + 1))),
    );
  }
}
