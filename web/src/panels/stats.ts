// Market data: the stress score, the narrative and the metric rows of the back end's statistics
// catalogue for the active chart's symbol.
import { errorText } from "../shell/error_text";
import "./panels.css";
import type { Invoke } from "../transport/api";
import { elem } from "../shell/elem";
import type { PanelView } from "../shell/panels";
import { classLabels } from "../shell/symbols";
import { timeOfDay } from "./clock";
import { changeTone, metricText, readStats, type StatsAnswer } from "./stats_format";

const refreshMs = 30000;
// The back end names the cause; an answer without one keeps the old guess.
const noBaselineText = (cause: string) =>
  `CoinGecko baseline unavailable (${cause || "rate-limited / unlisted"}) — APPROX rows show n/a and will retry (cached daily once fetched).`;
const tradfiText =
  " contract on crypto exchanges: it trades around the clock and follows the real market's price (its index). Market cap, supply and ATH are crypto metrics and are not shown.";

export class StatsPanel implements PanelView {
  readonly el: HTMLElement;
  private symbol = "";
  private answer: StatsAnswer | null = null;
  private expanded = false;
  private attached = false;
  private age = elem("span", { class: "stats-age mono" });
  private body = elem("div", { class: "stats-body" });
  private timer: ReturnType<typeof setInterval>;

  constructor(
    private invoke: Invoke,
    private tz: () => string,
  ) {
    this.el = elem("div", { class: "panel stats" }, elem("div", { class: "psub row" }, elem("span", { class: "dim", text: "Updated " }), this.age), this.body);
    this.timer = setInterval(() => {
      if (this.attached) void this.refresh();
    }, refreshMs);
  }

  dispose(): void {
    clearInterval(this.timer);
  }

  show(): void {
    this.attached = true;
    void this.refresh();
  }

  hide(): void {
    this.attached = false;
  }

  setSymbol(symbol: string): void {
    if (symbol !== this.symbol) {
      this.symbol = symbol;
      this.answer = null;
      this.age.textContent = "";
      this.body.replaceChildren();
    } else if (this.answer) this.render();
    void this.refresh();
  }

  private async refresh(): Promise<void> {
    const symbol = this.symbol;
    if (!symbol) return;
    if (!this.answer && this.body.childElementCount === 0) this.body.replaceChildren(elem("div", { class: "dim", text: "Loading…" }));
    try {
      const answer = readStats(await this.invoke("get_stats", { symbol }));
      if (symbol !== this.symbol) return;
      this.answer = answer;
      this.render();
    } catch (error) {
      if (symbol !== this.symbol) return;
      this.body.replaceChildren(elem("div", { class: "down", text: `Stats unavailable: ${errorText(error)}` }));
    }
  }

  private render(): void {
    const answer = this.answer;
    if (!answer) return;
    this.age.textContent = answer.ts ? timeOfDay(answer.ts, this.tz(), "Z") : "";
    const { stress } = answer;
    const toggle = elem("button", {
      class: "stats-toggle",
      text: `components ${this.expanded ? "▾" : "▸"}`,
      onClick: () => {
        this.expanded = !this.expanded;
        this.render();
      },
    });
    const score = Math.max(0, Math.min(100, stress.score));
    const components = this.expanded
      ? elem("div", { class: "stats-comps" }, ...stress.components.map((part) =>
          elem("div", { class: "stats-comp", title: part.desc },
            elem("span", { text: part.name }), elem("span", { class: "dim", text: `w${part.weight}` }), elem("span", { class: "mono", text: String(part.score) }))))
      : null;
    const narrative = answer.narrative.map((item) => elem("div", { class: `narr ${item.tone}`, text: item.text }));
    if (answer.class) {
      narrative.push(elem("div", { class: "narr neutral", text: `${classLabels[answer.class] ?? "Traditional-market"}${tradfiText}` }));
    }
    this.body.replaceChildren(
      elem("div", { class: "stats-stress" },
        elem("div", { class: "row" },
          elem("b", { class: "stats-score", text: String(Math.round(stress.score)) }), elem("span", { text: stress.label }), elem("span", { class: "sp" }), toggle),
        elem("div", { class: "stats-scale" }, elem("i", { style: { left: `calc(${score}% - 1px)` } })),
        components),
      elem("div", { class: "stats-h dim", text: "Narrative" }),
      ...narrative,
      elem("div", { class: "stats-h dim", text: "Metrics" }),
      ...answer.rows.map((row) =>
        elem("div", { class: "stats-row", title: row.note },
          elem("span", { class: "dim", text: row.label }),
          elem("span", { class: `mono ${changeTone(row)}`, text: metricText(row.value, row.unit) }),
          row.tag ? elem("span", { class: `tag ${row.tag}`, text: row.tag }) : elem("span"))),
    );
    if (!answer.baseline_ok) {
      this.body.append(elem("div", { class: "stats-warn", text: noBaselineText(answer.baseline_error) }));
    }
  }
}
