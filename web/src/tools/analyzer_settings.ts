// The analyzer tab's choices, kept in the tab's tool record, and the run parameters they make.
import { signalConfig } from "../chart/signal_rules";
import { studyOptions } from "../chart/study_options";
import { isChartTab, type Tab } from "../shell/ui_state";
import { rec } from "./analyzer_records";

export interface AnalyzerTool {
  days: number;
  minPct: number;
  maxMin: number;
  fp: boolean;
  base: boolean;
  minVol: number;
  budget: number;
  view: "patterns" | "moves";
  sort: "time" | "size";
  run?: string;
}

const defaults: AnalyzerTool = { days: 2, minPct: 5, maxMin: 15, fp: true, base: true, minVol: 0, budget: 3000, view: "patterns", sort: "time" };

type NumberKey = "days" | "minPct" | "maxMin" | "minVol" | "budget";

export interface ChoiceRow {
  key: NumberKey;
  label: string;
  title?: string;
  choices: Array<[number, string]>;
}

export const choiceRows: ChoiceRow[] = [
  { key: "days", label: "Look back", choices: [[0.5, "12 h"], [1, "1 day"], [2, "2 days"], [3, "3 days"]] },
  { key: "minPct", label: "Move of at least", choices: [3, 5, 8, 10].map((pct) => [pct, `${pct}%`]) },
  { key: "maxMin", label: "Within", choices: [5, 10, 15, 30].map((min) => [min, `${min} min`]) },
  { key: "minVol", label: "Coins (24 h volume)", choices: [[0, "Any"], [1_000_000, "$1M+"], [5_000_000, "$5M+"], [20_000_000, "$20M+"]] },
  {
    key: "budget",
    label: "Trade budget",
    title:
      "How many pages of Binance trades (1000 trades each) the whole run may download for footprint. Coins with few moves are done first; after that, the busiest coins go without footprint.",
    choices: [[1000, "Small"], [3000, "Normal"], [10000, "Large"], [0, "No limit"]],
  },
];

export const oldTradesNote = "Moves older than about 2 days get no footprint: Binance only serves trades that far back.";

// The rows shown: the trade budget only matters while footprint is rebuilt.
export const shownRows = (tool: AnalyzerTool) => choiceRows.filter((row) => row.key !== "budget" || tool.fp);
export const showsOldTradesNote = (tool: AnalyzerTool) => tool.fp && tool.days > 2;

// The tab's record with every missing or mistyped key at its default; the record is the tab's own.
export function analyzerTool(tab: Tab): AnalyzerTool {
  const tool = rec(tab.tool);
  tab.tool = tool;
  for (const [key, fallback] of Object.entries(defaults)) {
    const value = tool[key];
    const fits = typeof fallback === "number" ? typeof value === "number" && Number.isFinite(value) : typeof value === typeof fallback;
    if (!fits) tool[key] = fallback;
  }
  if (tool.view !== "moves") tool.view = "patterns";
  if (tool.sort !== "size") tool.sort = "time";
  if (tool.run !== undefined && typeof tool.run !== "string") delete tool.run;
  return tool as unknown as AnalyzerTool;
}

// The footprint detector's settings of the first chart tab, completed with the study defaults on a copy so
// the chart tab itself is left as it is; null without a chart tab.
export function signalSettingsOf(tabs: readonly Tab[]): ReturnType<typeof signalConfig> | null {
  const chart = tabs.find(isChartTab);
  if (!chart) return null;
  const copy: Tab = { ...chart, so: structuredClone(chart.so) };
  return signalConfig(studyOptions(copy));
}

export function runParams(tool: AnalyzerTool, tabs: readonly Tab[]) {
  return {
    days: tool.days, min_pct: tool.minPct, max_minutes: tool.maxMin, footprint: tool.fp, baseline: tool.base,
    min_volume: tool.minVol, trade_budget: tool.budget, sig_cfg: signalSettingsOf(tabs),
  };
}
