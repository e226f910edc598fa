// The statistics overlay over every finished session: key figures, the R histogram, the equity curve, targets,
// second entries, stops, passes and a split table, with the two exports. It keeps no data between openings:
// each opening resets the filters and rebuilds their lists from the first reply.
import { elem } from "../shell/elem";
import { errorText } from "../shell/error_text";
import { num, rec, recs, str, type Rec } from "../tools/analyzer_records";
import type { StatsFilter } from "./client";
import { dash, fmtRMaybe, fmtRate, line, signClass, table } from "./results";
import { attachTips, equityChart, histogramChart, type Bin } from "./svg_charts";

export interface StatsClient {
  // empty filter values mean all
  stats(filter: StatsFilter, groupBy: string): Promise<unknown>;
  exportReview(): Promise<string[]>;
  exportCsv(): Promise<string[]>;
}

export interface StatsHost {
  client: StatsClient;
  // the page's hidden overlay the view fills
  root: HTMLElement;
  notice(text: string, error?: boolean): void;
  tip: HTMLElement;
}

const coloured = (text: string, cls: string | null) => elem("span", { class: cls, text });
const rValue = (value: unknown, digits = 2) => coloured(fmtRMaybe(value, digits), signClass(num(value)));

function tile(label: string, value: HTMLElement | string): HTMLElement {
  return elem("div", { class: "bt-tile" }, elem("div", { class: "dim", text: label }), typeof value === "string" ? elem("div", { text: value }) : value);
}

function box(title: string, ...content: Array<Element | null>): HTMLElement {
  return elem("div", { class: "bt-box" }, elem("h4", { text: title }), ...content);
}

const legend = (...keys: Array<[string, string]>) =>
  elem("div", { class: "bt-legend dim" }, ...keys.map(([text, colour]) => elem("span", { class: "bt-key", style: { borderColor: colour }, text })));

const bins = (value: unknown): Bin[] => recs(value).map((bin) => ({ lo: num(bin.lo) ?? Number.NaN, hi: num(bin.hi) ?? Number.NaN, count: num(bin.count) ?? Number.NaN }));

function binTable(all: Bin[]): HTMLElement {
  return table(["Range", "Trades"], all.filter((bin) => bin.count > 0).map((bin) => [`${bin.lo.toFixed(1)}R to ${bin.hi.toFixed(1)}R`, String(bin.count)]));
}

// The histogram with its "table view" switch, which trades the chart for a table of the bins with trades.
function distribution(stats: Rec): HTMLElement {
  const all = bins(stats.hist);
  const holder = elem("div", {}, histogramChart(all));
  let asTable = false;
  const toggle = elem("button", {
    class: "bt-link", text: "table view",
    onClick: () => {
      asTable = !asTable;
      holder.replaceChildren(asTable ? binTable(all) : histogramChart(all));
      toggle.textContent = asTable ? "chart view" : "table view";
    },
  });
  return box("R-multiple distribution", elem("div", { class: "bt-box-head" }, legend(["Losses", "var(--down)"], ["Wins", "var(--up)"]), toggle), holder);
}

const countWithRate = (count: unknown, rate: unknown) => `${num(count) ?? 0} (${fmtRate(rate)})`;

export function statsBody(reply: unknown, groupBy: string): HTMLElement {
  const all = rec(reply);
  const stats = rec(all.stats);
  const passes = rec(all.no_trade);
  if ((num(stats.count) ?? 0) === 0 && (num(passes.count) ?? 0) === 0) {
    return elem("div", { class: "bt-stats-body dim", text: "No finished sessions match. Plan a trade (or pass) and finish it to see stats." });
  }
  const avgBars = num(stats.avg_decision_bars);
  const entry2 = rec(stats.entry2);
  const sl = rec(stats.sl);
  const equity = Array.isArray(stats.equity) ? stats.equity.map((v) => num(v) ?? Number.NaN) : [];
  return elem(
    "div",
    { class: "bt-stats-body" },
    elem(
      "div",
      { class: "bt-tiles" },
      tile("Trades", String(num(stats.count) ?? 0)),
      tile("Win rate", fmtRate(stats.win_rate)),
      tile("Avg win", coloured(fmtRMaybe(stats.avg_win_r), "bt-up")),
      tile("Avg loss", coloured(fmtRMaybe(stats.avg_loss_r), "bt-down")),
      tile("Expectancy", rValue(stats.expectancy_r)),
      tile("Total", rValue(stats.total_r, 1)),
      tile("Avg decision time", avgBars === undefined ? dash : `${avgBars.toFixed(1)} bars`),
    ),
    elem(
      "div",
      { class: "bt-charts" },
      distribution(stats),
      box("Equity curve (R)", legend(["Cumulative R, one point per trade", "var(--accent)"]), equityChart(equity)),
    ),
    elem(
      "div",
      { class: "bt-boxes" },
      box("Targets", table(["", "Planned", "Hit", "Rate"], (["tp1", "tp2", "tp3"] as const).map((key) => {
        const tp = rec(stats[key]);
        return [key.toUpperCase(), String(num(tp.planned) ?? 0), String(num(tp.hit) ?? 0), fmtRate(tp.rate)];
      }))),
      box(
        "Entry 2",
        line("Plans with entry 2", String(num(entry2.planned) ?? 0)),
        line("Entry 2 fill rate", fmtRate(entry2.fill_rate)),
        line("Expectancy when filled", fmtRMaybe(entry2.exp_filled)),
        line("Expectancy when not filled", fmtRMaybe(entry2.exp_not_filled)),
        line("Same plans, with entry 2 (actual)", fmtRMaybe(entry2.exp_actual)),
        line("Same plans, entry 1 only (what-if)", fmtRMaybe(entry2.exp_without)),
      ),
      box(
        "Stop loss",
        line("Stopped out", String(num(sl.stopped) ?? 0)),
        line("Then price reached my TP1", countWithRate(sl.then_tp1, sl.rate)),
        elem("p", { class: "dim", text: "A high rate means stops may be too tight for the targets." }),
      ),
      box(
        "No-trade decisions",
        line("Passed", String(num(passes.count) ?? 0)),
        line("A basic trade hit its 2R target first", countWithRate(passes.missed, passes.missed_rate)),
        line("Avg best basic-trade R", fmtRMaybe(passes.avg_best_r)),
      ),
    ),
    box(`Split by ${groupBy}`, table(["", "Trades", "Win rate", "Expectancy", "Total"], recs(all.groups).map((group) => [
      str(group.key), String(num(group.count) ?? 0), fmtRate(group.win_rate), rValue(group.expectancy_r), rValue(group.total_r, 1),
    ]))),
  );
}

const filters = [
  ["fMode", "modes", "modes"],
  ["fSide", "sides", "sides"],
  ["fTf", "tfs", "timeframes"],
  ["fTag", "tags", "tags"],
] as const;

const groupOptions: ReadonlyArray<[string, string]> = [["side", "side"], ["tf", "timeframe"], ["tag", "setup tag"], ["mode", "mode"]];
// the tip sits right of and below the pointer
const tipOffset = 12;

export class StatsView {
  readonly root: HTMLElement;
  private readonly lists: HTMLSelectElement[];
  private readonly group: HTMLSelectElement;
  private readonly body = elem("div", { class: "bt-stats-scroll" });
  private fresh = true;

  constructor(private readonly host: StatsHost) {
    this.lists = filters.map(([key]) => elem("select", { "data-key": key, onChange: () => void this.load() }));
    this.group = elem(
      "select",
      { "data-key": "fGroup", onChange: () => void this.load() },
      ...groupOptions.map(([value, label]) => elem("option", { value, text: label })),
    );
    this.root = host.root;
    this.root.replaceChildren(
      elem(
        "div",
        { class: "bt-stats-head" },
        elem("b", { text: "Stats" }),
        ...this.lists,
        elem("span", { class: "dim", text: "Split by " }),
        this.group,
        elem("span", { class: "sp" }),
        elem("button", { "data-key": "reviewBtn", title: "A summary to paste to a reviewer plus the full data", text: "Export for review", onClick: () => void this.exportWith(() => host.client.exportReview(), "Review exported (paste the .md to a reviewer; the .json has everything):") }),
        elem("button", { "data-key": "exportBtn", text: "Export CSV", onClick: () => void this.exportWith(() => host.client.exportCsv(), "Exported:") }),
        elem("button", { "data-key": "statsClose", text: "Close", onClick: () => this.close() }),
      ),
      this.body,
    );
    attachTips(this.body, host.tip, tipOffset, tipOffset);
  }

  async open(): Promise<void> {
    for (const list of this.lists) list.replaceChildren();
    this.fresh = true;
    if (await this.load()) this.root.hidden = false;
  }

  close(): void {
    this.root.hidden = true;
    this.host.tip.hidden = true;
  }

  private filter(): StatsFilter {
    const [mode, side, tf, tag] = this.lists.map((list) => list.value);
    return { mode, side, tf, tag };
  }

  // A failed load leaves the view as it was.
  private async load(): Promise<boolean> {
    let reply: unknown;
    try {
      reply = await this.host.client.stats(this.filter(), this.group.value);
    } catch (error) {
      this.host.notice(errorText(error), true);
      return false;
    }
    if (this.fresh) {
      this.fresh = false;
      const options = rec(rec(reply).options);
      filters.forEach(([, field, noun], i) => {
        const values = Array.isArray(options[field]) ? options[field].filter((v): v is string => typeof v === "string") : [];
        this.lists[i].replaceChildren(elem("option", { value: "", text: `All ${noun}` }), ...values.map((v) => elem("option", { value: v, text: v })));
        this.lists[i].value = "";
      });
    }
    this.body.replaceChildren(statsBody(reply, this.group.value));
    return true;
  }

  private async exportWith(run: () => Promise<string[]>, heading: string): Promise<void> {
    try {
      const paths = await run();
      this.host.notice(`${heading}\n${paths.join("\n")}`);
      this.close();
    } catch (error) {
      this.host.notice(errorText(error), true);
    }
  }
}
