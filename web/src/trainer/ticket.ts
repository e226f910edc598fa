// The trade ticket in the trainer's side column: a plan drawn and worked out as the trader types or drags
// its lines, placed at the cursor, then managed while the replay steps on. Finishing and passing belong to
// the parts plugged in through the hooks.
import { errorText } from "../shell/error_text";
import { elem } from "../shell/elem";
import { list, rec, type Rec } from "../tools/analyzer_records";
import type { BlindClock } from "./blind_clock";
import type { TrainerClient } from "./client";
import type { PageOps, SimCfg, TicketPhase, TicketSeat, TrainerParts } from "./hooks";
import type { Keyed } from "./layout";
import {
  buildPlan, defaultPrices, evenSizes, limitEntryPrice, priceForm, readNumber, secondEntryPrice, sizesComplete, type PlanFields, type Side,
} from "./plan_form";
import { readout, type Tone } from "./readout";
import type { Level, Mark } from "./replay_chart";
import { closeFractions, ticketLayout } from "./ticket_layout";
import { fillMarks, logLines, readTrade, statusText, tradeLevels, tradeStats } from "./trade_view";
import { isCancelled } from "./trainer_rules";

export const simDefaults: SimCfg = {
  maker_fee: 0.0002, taker_fee: 0.0006, slippage: 0.0002, slippage_shitcoins: 0.0008, account: 10_000, risk_pct: 1, sl_first: true,
};

export interface TicketDeps {
  keys: Keyed;
  ops: PageOps;
  client: TrainerClient;
  clock(): BlindClock;
  color(name: string): string;
  parts(): TrainerParts;
}

const boxes: Record<Exclude<TicketPhase, never>, string> = { idle: "idleBox", planning: "planBox", trade: "tradeBox", finished: "resultBox" };
const priceKeys: Record<string, string> = { e1: "e1price", e2: "e2price", sl: "sl", tp1: "tp1", tp2: "tp2", tp3: "tp3" };
const tpKeys = [1, 2, 3];

function toneRow(label: string, value: string, tone?: Tone): HTMLElement {
  return elem("div", { class: "bt-line" }, elem("span", { class: "dim", text: label }), elem("span", { class: tone ? `bt-${tone}` : "", text: value }));
}

export class TradeTicket implements TicketSeat {
  private phaseNow: TicketPhase = "idle";
  private side: Side = "long";
  private cfg: SimCfg = { ...simDefaults };
  private tradeRec: Rec | null = null;
  private pendingSl: number | null = null;
  private tags: string[] = [];
  private keys: Keyed;

  constructor(private deps: TicketDeps) {
    const keys = (this.keys = deps.keys);
    keys.get("side").append(...ticketLayout(keys));
    this.wire();
    deps.ops.chart.onLevelDrag = (id, price) => this.dragged(id, price);
    this.showPhase();
  }

  private input(key: string): HTMLInputElement {
    return this.keys.input(key);
  }

  private value(key: string): number | undefined {
    return readNumber(this.input(key).value);
  }

  private write(key: string, price: number): void {
    this.input(key).value = priceForm(price);
  }

  private wire(): void {
    const keys = this.keys;
    const on = (key: string, type: string, handler: () => void) => keys.get(key).addEventListener(type, handler);
    on("newPlanBtn", "click", () => this.newPlan());
    on("noTradeBtn", "click", () => this.deps.parts().pass());
    on("sideLong", "click", () => this.setSide("long"));
    on("sideShort", "click", () => this.setSide("short"));
    on("e1type", "change", () => this.typeChanged());
    on("e2on", "change", () => this.secondChanged());
    on("evenSplit", "click", () => {
      this.evenSplit();
      this.redraw();
    });
    for (const key of ["e1price", "e1pct", "e2price", "sl", "expire", ...tpKeys.map((n) => `tp${n}pct`), "tp1"]) on(key, "input", () => this.redraw());
    for (const n of [2, 3]) on(`tp${n}`, "input", () => this.targetTyped());
    on("placeBtn", "click", () => void this.place());
    on("cancelPlanBtn", "click", () => this.reset());
    for (const [key, , frac] of closeFractions) on(key, "click", () => void this.order({ type: "close", frac }, true));
    on("cancelEntries", "click", () => void this.order({ type: "cancel_pending" }, true));
    on("applySl", "click", () => {
      const price = this.pendingSl;
      if (price === null) return;
      this.pendingSl = null;
      void this.order({ type: "move_sl", price }, false);
    });
    on("finishBtn", "click", () => this.deps.parts().finish(true));
  }

  // -- the parts' seat
  phase(): TicketPhase {
    return this.phaseNow;
  }

  trade(): Rec | null {
    return this.tradeRec;
  }

  setFinished(trade: Rec | null): void {
    if (trade) this.tradeRec = trade;
    this.pendingSl = null;
    this.phaseNow = "finished";
    this.showPhase();
  }

  fillMarks(trade: Rec): Mark[] {
    return fillMarks(readTrade(trade), this.deps.ops.chart.shownBars.map((bar) => bar.time), this.deps.color);
  }

  simCfg(): SimCfg {
    return this.cfg;
  }

  setCfg(cfg: SimCfg): void {
    this.cfg = { ...simDefaults, ...cfg };
    if (this.phaseNow === "planning") this.redraw();
  }

  // -- the page's calls
  async loadTags(): Promise<void> {
    const stored = await this.deps.client.getSetting("tags");
    this.tags = list(stored).filter((tag): tag is string => typeof tag === "string");
    this.drawTags();
  }

  isFinished(): boolean {
    return this.phaseNow === "finished";
  }

  reset(): void {
    this.phaseNow = "idle";
    this.tradeRec = null;
    this.pendingSl = null;
    this.deps.parts().reset();
    this.deps.ops.chart.clearLevels();
    this.deps.ops.chart.setMarks([]);
    // nothing of the last session stays in the page, hidden or not: a blind session must not carry its coin
    for (const key of ["tradeStatus", "tradeStats", "tradeLog", "resultBox"]) this.keys.get(key).replaceChildren();
    this.showPhase();
  }

  started(): void {
    this.keys.get("side").hidden = false;
    this.showPhase();
  }

  onTfChange(): void {
    if (this.phaseNow === "planning") this.redraw();
    else if (this.phaseNow === "trade") this.drawTrade();
  }

  onStep(reply: unknown): void {
    const step = rec(reply);
    if (this.phaseNow === "finished" || step.trade === null || step.trade === undefined) return;
    this.tradeRec = rec(step.trade);
    if (this.phaseNow !== "trade") return;
    this.drawTrade();
    if (step.paused_on_event === true) this.deps.ops.notice("Replay paused: something happened to your trade.");
    if (readTrade(this.tradeRec).status === "closed") this.deps.parts().finish(false);
  }

  // -- planning
  private showPhase(): void {
    for (const [phase, key] of Object.entries(boxes)) this.keys.get(key).hidden = phase !== this.phaseNow;
  }

  private drawTags(): void {
    this.keys.get("tagList").replaceChildren(...this.tags.map((tag) => elem("option", { value: tag })));
  }

  private fields(): PlanFields {
    return {
      side: this.side,
      market: this.keys.select("e1type").value === "market",
      e1price: this.value("e1price"), e1pct: this.value("e1pct"),
      e2on: this.input("e2on").checked, e2price: this.value("e2price"),
      sl: this.value("sl"),
      tps: tpKeys.map((n) => ({ price: this.value(`tp${n}`), pct: this.value(`tp${n}pct`) })),
      expire: this.value("expire"), be: this.input("be").checked,
      tag: this.input("tag").value, note: (this.keys.get("note") as HTMLTextAreaElement).value,
    };
  }

  private lastClose(): number | null {
    return this.deps.ops.chart.lastClose;
  }

  private newPlan(): void {
    if (this.lastClose() === null) return;
    this.phaseNow = "planning";
    for (const key of ["tp2", "tp3", "e2price", "expire", "tag"]) this.input(key).value = "";
    (this.keys.get("note") as HTMLTextAreaElement).value = "";
    tpKeys.forEach((n, index) => (this.input(`tp${n}pct`).value = index === 0 ? "100" : "0"));
    this.input("e1pct").value = "100";
    this.input("e2on").checked = false;
    this.input("e2price").disabled = true;
    this.input("be").checked = false;
    this.keys.select("e1type").value = "market";
    this.input("e1price").disabled = true;
    this.input("e1price").value = "";
    this.showPhase();
    this.writeDefaults();
    this.redraw();
  }

  private writeDefaults(): void {
    const close = this.lastClose();
    if (close === null) return;
    const limit = this.keys.select("e1type").value === "limit";
    const prices = defaultPrices(close, this.side, limit);
    this.write("sl", prices.sl);
    this.write("tp1", prices.tp1);
    if (prices.e1 !== undefined) this.write("e1price", prices.e1);
  }

  private setSide(side: Side): void {
    this.side = side;
    this.writeDefaults();
    this.redraw();
  }

  private typeChanged(): void {
    const limit = this.keys.select("e1type").value === "limit";
    const close = this.lastClose();
    this.input("e1price").disabled = !limit;
    if (limit && close !== null) this.write("e1price", limitEntryPrice(close, this.side));
    this.redraw();
  }

  private secondChanged(): void {
    const on = this.input("e2on").checked;
    const close = this.lastClose();
    this.input("e2price").disabled = !on;
    this.input("e1pct").value = on ? "50" : "100";
    if (on && close !== null) this.write("e2price", secondEntryPrice(close, this.side));
    this.redraw();
  }

  private evenSplit(): void {
    const sizes = evenSizes(tpKeys.map((n) => this.value(`tp${n}`) !== undefined));
    tpKeys.forEach((n, index) => (this.input(`tp${n}pct`).value = String(sizes[index])));
  }

  private targetTyped(): void {
    if (!sizesComplete(this.fields().tps)) this.evenSplit();
    this.redraw();
  }

  private redraw(): void {
    for (const button of ["sideLong", "sideShort"]) this.keys.get(button).classList.toggle("on", (button === "sideLong") === (this.side === "long"));
    if (this.phaseNow !== "planning") return;
    this.deps.ops.chart.setLevels(this.planLevels());
    const result = readout({ fields: this.fields(), lastClose: this.lastClose(), account: this.cfg.account, riskPct: this.cfg.risk_pct });
    this.keys.get("readout").replaceChildren(
      ...result.lines.map((line) => toneRow(line.label, line.value, line.tone)),
      ...result.messages.map((message) => elem("div", { class: `bt-${message.tone}`, text: message.text })),
    );
  }

  private planLevels(): Level[] {
    const color = this.deps.color;
    const fields = this.fields();
    const levels: Level[] = [];
    const add = (id: string, price: number | undefined | null, colour: string, title: string, draggable = true, dashed = false) => {
      if (price !== undefined && price !== null) levels.push({ id, price, color: color(colour), title, draggable, dashed });
    };
    if (fields.market) add("e1", this.lastClose(), "accent", "ENTRY (mkt)", false);
    else add("e1", fields.e1price, "accent", "ENTRY 1");
    if (fields.e2on) add("e2", fields.e2price, "accent", "ENTRY 2", true, true);
    add("sl", fields.sl, "down", "SL");
    fields.tps.forEach((tp, index) => add(`tp${index + 1}`, tp.price, "up", `TP${index + 1}`));
    return levels;
  }

  private dragged(id: string, price: number): void {
    if (this.phaseNow === "planning") {
      const key = priceKeys[id];
      if (!key) return;
      this.write(key, price);
      this.redraw();
      return;
    }
    if (this.phaseNow === "trade" && id === "sl") {
      this.pendingSl = price;
      this.drawTrade();
    }
  }

  private fail(error: unknown): void {
    const text = errorText(error);
    if (isCancelled(text)) this.deps.ops.notice("Cancelled");
    else this.deps.ops.notice(text, true);
  }

  private async place(): Promise<void> {
    const fields = this.fields();
    const plan = buildPlan(fields, this.deps.ops.tf());
    const session = this.deps.ops.session();
    if (!plan) {
      this.deps.ops.notice("Set entry and stop loss.", true);
      return;
    }
    if (session === null) return;
    const button = this.keys.button("placeBtn");
    button.disabled = true;
    try {
      this.tradeRec = rec(await this.deps.client.placePlan(session, plan, this.deps.ops.tf()));
      this.keepTag(plan.tag);
      this.phaseNow = "trade";
      this.pendingSl = null;
      this.showPhase();
      this.drawTrade();
      this.deps.ops.notice("");
      if (fields.market) await this.deps.ops.stepUnit(1, "1m");
    } catch (error) {
      this.fail(error);
    } finally {
      button.disabled = false;
    }
  }

  private keepTag(tag: string): void {
    if (tag === "" || this.tags.includes(tag)) return;
    this.tags.push(tag);
    this.drawTags();
    this.deps.client.setSetting("tags", [...this.tags]).catch((error) => this.fail(error));
  }

  // -- the open trade
  private async order(order: Record<string, unknown>, step: boolean): Promise<void> {
    const session = this.deps.ops.session();
    if (session === null) return;
    try {
      this.tradeRec = rec(await this.deps.client.tradeOrder(session, order));
      this.drawTrade();
    } catch (error) {
      this.fail(error);
      this.drawTrade();
      return;
    }
    if (step) await this.deps.ops.stepUnit(1, "1m");
  }

  private drawTrade(): void {
    if (!this.tradeRec) return;
    const trade = readTrade(this.tradeRec);
    const closed = trade.status === "closed";
    this.keys.get("tradeStatus").textContent = statusText(trade);
    this.keys.get("tradeStats").replaceChildren(...tradeStats(trade).map((line) => toneRow(line.label, line.value, line.tone)));
    this.keys.get("tradeLog").replaceChildren(...logLines(trade, this.deps.clock()).map((line) => elem("div", { text: line })));
    for (const [key] of closeFractions) this.keys.button(key).disabled = closed || trade.status === "pending";
    this.keys.button("cancelEntries").disabled = closed || trade.pendingEntries === 0;
    this.keys.button("applySl").disabled = closed || this.pendingSl === null;
    this.deps.ops.chart.setLevels(tradeLevels(trade, this.pendingSl, this.deps.color));
    this.deps.ops.chart.setMarks(this.fillMarks(this.tradeRec));
  }
}
