// The watchlist as a heatmap: a tile a symbol, sized by its 24-hour volume and coloured by its change,
// laid out again on the next frame and whenever the box is resized.
import { chartLinkMenu } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { fmtNum } from "../shell/format";
import { icon } from "../shell/icons";
import { changeText, priceText, usdtForm, type MarketRow } from "../shell/market_rows";
import { layoutTiles, tileColour, tileFontPx } from "./watch_rows";

export interface HeatmapDeps {
  isFav: (symbol: string) => boolean;
  active: () => string;
  onPick: (symbol: string) => void;
  remove: (symbol: string) => void;
}

const gapPx = 2;
const unmeasured = { w: 300, h: 400 };
const tipOffsetPx = 14;
const tipRightPx = 200;
const tipBottomPx = 130;

export class WatchHeatmap {
  private observer: ResizeObserver | null = null;
  private frame = 0;
  private box = elem("div", { class: "heat" });
  private tip: HTMLElement | null = null;
  // the figures the tip was written from
  private tipRow: MarketRow | null = null;
  private rows: MarketRow[] = [];

  constructor(private deps: HeatmapDeps) {}

  show(host: HTMLElement, rows: MarketRow[]): void {
    this.rows = rows;
    if (this.box.parentElement !== host) host.replaceChildren(this.box);
    if (!this.observer) {
      this.observer = new ResizeObserver(() => this.schedule());
      this.observer.observe(this.box);
    }
    this.layout();
    this.schedule();
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = null;
    cancelAnimationFrame(this.frame);
    this.hideTip();
  }

  private schedule(): void {
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => this.layout());
  }

  private layout(): void {
    const w = this.box.clientWidth || unmeasured.w;
    const h = this.box.clientHeight || unmeasured.h;
    const weighted = this.rows.map((row) => ({ item: row, weight: Math.max(row.volume, 1) })).sort((a, b) => b.weight - a.weight);
    const active = this.deps.active();
    // the tiles under the tip are replaced, and with them the figures it shows
    this.hideTip();
    this.box.replaceChildren(...layoutTiles(weighted, { x: 0, y: 0, w, h }).map(({ item: row, rect }) => {
      const tile = elem(
        "div",
        {
          class: `tile${row.symbol === active ? " on" : ""}`,
          style: {
            left: `${rect.x}px`, top: `${rect.y}px`, width: `${Math.max(0, rect.w - gapPx)}px`, height: `${Math.max(0, rect.h - gapPx)}px`,
            background: tileColour(row.change), fontSize: `${tileFontPx(rect.w, rect.h)}px`,
          },
          onClick: () => this.deps.onPick(row.symbol),
          onMousemove: (event: MouseEvent) => this.moveTip(row, event),
          onMouseleave: () => this.hideTip(),
        },
        elem("b", { text: usdtForm(row.symbol) }),
        elem("span", { text: row.change.toFixed(2) }),
        this.deps.isFav(row.symbol)
          ? elem("button", { class: "tile-x", title: "Remove from watchlist", onClick: (event: MouseEvent) => {
              event.stopPropagation();
              this.deps.remove(row.symbol);
            } }, icon("close", 10))
          : null,
      );
      chartLinkMenu(tile, row.symbol, () => (this.deps.isFav(row.symbol) ? [{ label: "Remove from watchlist", fn: () => this.deps.remove(row.symbol) }] : []));
      return tile;
    }));
  }

  private moveTip(row: MarketRow, event: MouseEvent): void {
    if (this.tipRow !== row) this.hideTip();
    if (!this.tip) {
      this.tipRow = row;
      const line = (label: string, value: string) => elem("div", {}, `${label}: `, elem("b", { text: value }));
      this.tip = elem("div", { class: "heat-tip" },
        elem("div", { class: "dim", text: `${usdtForm(row.symbol)} @ ${row.venue || "binance"} perp` }),
        line("Price", priceText(row.price)), line("24H %", changeText(row.change)), line("24H Vol", fmtNum(row.volume, 1)),
        row.trades === undefined ? null : line("24H Trades", fmtNum(row.trades, 1)));
      document.body.append(this.tip);
    }
    this.tip.style.left = `${Math.min(event.clientX + tipOffsetPx, window.innerWidth - tipRightPx)}px`;
    this.tip.style.top = `${Math.min(event.clientY + tipOffsetPx, window.innerHeight - tipBottomPx)}px`;
  }

  private hideTip(): void {
    this.tip?.remove();
    this.tip = null;
    this.tipRow = null;
  }
}
