// The tape: time and sales of the active chart's symbol with a large-print filter and a 60-second
// buy/sell counter. It reuses a fixed set of rows and writes them only when something changed.
import "./panels.css";
import type { FlowPayload } from "../chart/flow";
import type { Invoke } from "../transport/api";
import { sourceLabel } from "../transport/venues";
import { elem } from "../shell/elem";
import { fmtNum, fmtVol } from "../shell/format";
import type { PanelView } from "../shell/panels";
import type { Tab } from "../shell/ui_state";
import { timeOfDay } from "./clock";
import { TapeBuffer, isBigPrint, tapeMinOf } from "./tape_buffer";

export interface TapeDeps {
  invoke: Invoke;
  activeTab: () => Tab;
  saveSoon: () => void;
  tz: () => string;
  now?: () => number;
}

const pooledRows = 80;
const snapshotTrades = 600;
const renderMs = 150;

export function counterLine(buy: number, sell: number): string {
  return `60s  buy ${fmtVol(buy)}  sell ${fmtVol(sell)}  Δ ${fmtVol(buy - sell)}`;
}

export function hiddenPrintsText(tapeMin: number): string {
  return `all prints below $${tapeMin.toLocaleString("en-US", { maximumFractionDigits: 2 })} hidden`;
}

export class TapePanel implements PanelView {
  readonly el: HTMLElement;
  readonly buffer = new TapeBuffer();
  private symbol = "";
  private precision = 2;
  private attached = false;
  private isDirty = true;
  private rows: HTMLElement[] = [];
  private buyBar = elem("div", { class: "tape-buy", style: { width: "50%" } });
  private sellBar = elem("div", { class: "tape-sell", style: { width: "50%" } });
  private counter = elem("div", { class: "tape-count mono" });
  // an empty tape under a live counter would read as a dead feed
  private hiddenNote = elem("div", { class: "tape-hidden dim" });
  private minField: HTMLInputElement;
  private now: () => number;
  private timer: ReturnType<typeof setInterval>;

  constructor(private deps: TapeDeps) {
    this.now = deps.now ?? Date.now;
    this.minField = elem("input", {
      type: "text",
      class: "tape-min",
      title: "Large-print filter: minimum notional (USD). 0 = all prints",
      onInput: () => {
        this.deps.activeTab().tapeMin = tapeMinOf(this.minField.value);
        this.deps.saveSoon();
        this.dirty();
      },
    });
    const body = elem("div", { class: "tape-rows mono" });
    for (let index = 0; index < pooledRows; index++) {
      const row = elem("div", { class: "tape-row" }, elem("span"), elem("span"), elem("span"), elem("span"));
      row.hidden = true;
      this.rows.push(row);
      body.append(row);
    }
    this.el = elem(
      "div",
      { class: "panel tape" },
      elem("div", { class: "psub row" }, elem("span", { class: "dim", text: "min $" }), this.minField),
      elem("div", { class: "tape-bar" }, this.buyBar, this.sellBar),
      this.counter,
      elem("div", { class: "tape-row tape-head dim" }, ...["time", "price", "size", "v"].map((text) => elem("span", { text }))),
      this.hiddenNote,
      body,
    );
    this.timer = setInterval(() => this.render(), renderMs);
  }

  dispose(): void {
    clearInterval(this.timer);
  }

  show(): void {
    this.attached = true;
    this.minField.value = String(tapeMinOf(this.deps.activeTab().tapeMin ?? 20000));
    this.dirty();
  }

  hide(): void {
    this.attached = false;
  }

  dirty(): void {
    this.isDirty = true;
  }

  // A failed snapshot leaves the tape empty until the flow fills it.
  setSymbol(symbol: string, precision: number): void {
    this.symbol = symbol;
    this.precision = precision;
    this.buffer.clear();
    this.minField.value = String(tapeMinOf(this.deps.activeTab().tapeMin ?? 20000));
    this.dirty();
    this.deps.invoke("tape_snapshot", { symbol, n: snapshotTrades }).then((list) => {
      if (symbol !== this.symbol) return;
      this.buffer.load(list);
      this.dirty();
    }, () => {});
  }

  onFlow(payload: FlowPayload & { buy?: number; sell?: number }): void {
    if (!payload || payload.symbol !== this.symbol || !this.symbol) return;
    const amount = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
    this.buffer.add(payload.trades ?? [], amount(payload.buy), amount(payload.sell), this.now());
    this.dirty();
  }

  render(): void {
    if (!this.isDirty || !this.attached) return;
    this.isDirty = false;
    const tapeMin = tapeMinOf(this.deps.activeTab().tapeMin ?? 20000);
    const tz = this.deps.tz();
    let shown = 0;
    for (const trade of this.buffer.trades) {
      if (shown >= pooledRows) break;
      const [time, price, size, buy, src, usd] = trade;
      if (usd < tapeMin) continue;
      const row = this.rows[shown++];
      row.hidden = false;
      row.className = `tape-row ${buy ? "buy" : "sell"}${isBigPrint(usd, tapeMin) ? " big" : ""}`;
      const [timeCell, priceCell, sizeCell, venueCell] = row.children as unknown as HTMLElement[];
      timeCell.textContent = timeOfDay(time, tz);
      priceCell.textContent = price.toFixed(this.precision);
      sizeCell.textContent = fmtVol(size);
      const label = sourceLabel(src);
      venueCell.textContent = label.slice(0, 2);
      venueCell.title = `${label} · $${fmtNum(usd, 1)}`;
    }
    for (let index = shown; index < pooledRows; index++) this.rows[index].hidden = true;
    const allHidden = shown === 0 && this.buffer.trades.length > 0;
    this.hiddenNote.hidden = !allHidden;
    if (allHidden) this.hiddenNote.textContent = hiddenPrintsText(tapeMin);
    const { buy, sell } = this.buffer.totals(this.now());
    // an empty minute splits the bar evenly
    const [buyPart, sellPart] = buy + sell > 0 ? [buy, sell] : [1, 1];
    this.buyBar.style.width = `${(buyPart / (buyPart + sellPart)) * 100}%`;
    this.sellBar.style.width = `${(sellPart / (buyPart + sellPart)) * 100}%`;
    this.counter.textContent = counterLine(buy, sell);
  }
}
