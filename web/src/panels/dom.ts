// The DOM: the order-book ladder of the active chart's symbol with price grouping, polled from the back
// end's depth book while it is on screen.
import "./panels.css";
import type { Invoke } from "../transport/api";
import { elem } from "../shell/elem";
import { fmtVol } from "../shell/format";
import type { PanelView } from "../shell/panels";
import { buildLadder, domGroupings, imbalancePercent, levelsOf, rowsPerSide, spreadText, type Level } from "./dom_ladder";

const pollMs = 500;
const groupKey = "dom:group";
const liveLevels = 120;
const barShare = 48;

function storedGrouping(): number {
  try {
    const value = Number(window.localStorage.getItem(groupKey));
    return domGroupings.includes(value) ? value : 1;
  } catch {
    return 1;
  }
}

export class DomPanel implements PanelView {
  readonly el: HTMLElement;
  private symbol = "";
  private tick = 0;
  private precision = 2;
  private last = 0;
  private book: { bids: Level[]; asks: Level[] } | null = null;
  private grouping = storedGrouping();
  private attached = false;
  private polling = false;
  private info = elem("span", { class: "dim dom-info" });
  private body = elem("div", { class: "dom-body mono" });
  private resizer = new ResizeObserver(() => this.render());
  private timer: ReturnType<typeof setInterval>;

  constructor(private invoke: Invoke) {
    const select = elem("select", {
      title: "Price grouping (ticks per row)",
      onChange: () => {
        this.grouping = Number(select.value);
        try {
          window.localStorage.setItem(groupKey, String(this.grouping));
        } catch {
          // the choice lasts this page only
        }
        this.render();
      },
    }, ...domGroupings.map((value) => elem("option", { value, text: String(value) })));
    select.value = String(this.grouping);
    this.el = elem(
      "div",
      { class: "panel dom" },
      elem("div", { class: "psub row" }, elem("span", { class: "dim", text: "Group" }), select, elem("span", { class: "sp" }), this.info),
      elem("div", { class: "lad-row lad-head dim" }, elem("span", { text: "Bid" }), elem("span", { text: "Price" }), elem("span", { text: "Ask" })),
      this.body,
    );
    this.resizer.observe(this.body);
    this.timer = setInterval(() => void this.poll(), pollMs);
  }

  dispose(): void {
    clearInterval(this.timer);
    this.resizer.disconnect();
  }

  show(): void {
    this.attached = true;
    this.render();
  }

  hide(): void {
    this.attached = false;
  }

  setSymbol(symbol: string, tick: number, precision: number): void {
    if (symbol !== this.symbol) {
      this.book = null;
      this.last = 0;
      this.body.replaceChildren();
    }
    this.symbol = symbol;
    this.tick = tick;
    this.precision = precision;
  }

  setLast(price: number): void {
    this.last = price;
  }

  private async poll(): Promise<void> {
    if (this.polling || !this.attached || document.hidden || !this.symbol) return;
    this.polling = true;
    const symbol = this.symbol;
    try {
      const answer = (await this.invoke("book_poll", {
        symbol, bucketTicks: 0, rangePct: 0, since: Number.MAX_SAFE_INTEGER, liveLevels, liveBucket: 1,
      })) as { synced?: boolean; tick?: number | null; live_bucket?: number; live?: { bids?: unknown; asks?: unknown } | null } | null;
      if (symbol !== this.symbol) return;
      const tick = typeof answer?.tick === "number" && answer.tick > 0 ? answer.tick : this.tick;
      if (!answer?.live || !(tick > 0)) {
        this.info.textContent = answer?.synced ? "" : "connecting…";
        return;
      }
      const unit = tick * Math.max(1, Number(answer.live_bucket) || 1);
      this.tick = tick;
      this.book = { bids: levelsOf(answer.live.bids, unit), asks: levelsOf(answer.live.asks, unit) };
      this.render();
    } catch {
      if (symbol === this.symbol) this.info.textContent = "depth unavailable";
    } finally {
      this.polling = false;
    }
  }

  private render(): void {
    if (!this.book || !this.attached) return;
    const ladder = buildLadder(this.book, this.tick, this.grouping, rowsPerSide(this.body.clientHeight));
    if (!ladder) return;
    const shown = [...ladder.asks, ...ladder.bids];
    const largest = Math.max(1e-9, ...shown.map(([, size]) => size));
    const row = ([price, size]: Level, side: "ask" | "bid") =>
      elem(
        "div",
        { class: `lad-row ${side}` },
        elem("i", { class: "lad-bar", style: { width: `${(size / largest) * barShare}%` } }),
        elem("span", { text: side === "bid" && size > 0 ? fmtVol(size) : "" }),
        elem("span", { text: price.toFixed(this.precision) }),
        elem("span", { text: side === "ask" && size > 0 ? fmtVol(size) : "" }),
      );
    const middle = elem(
      "div",
      { class: "lad-mid" },
      elem("b", { text: (this.last > 0 ? this.last : (ladder.bestAsk + ladder.bestBid) / 2).toFixed(this.precision) }),
      elem("span", { class: "dim", text: spreadText(ladder, this.last, this.precision) }),
    );
    this.body.replaceChildren(...[...ladder.asks].reverse().map((level) => row(level, "ask")), middle, ...ladder.bids.map((level) => row(level, "bid")));
    const total = (levels: Level[]) => levels.reduce((sum, [, size]) => sum + size, 0);
    const bidTotal = total(this.book.bids);
    const askTotal = total(this.book.asks);
    this.info.textContent = `Σ bid ${fmtVol(bidTotal)} · ask ${fmtVol(askTotal)} · ${imbalancePercent(bidTotal, askTotal)}% imb`;
  }
}
