// One analysed coin: price and day change, the stress score, the flags, the metrics table, the missing
// fields and the way to its chart.
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import { fmtPct, fmtPrice } from "../overview/formats";
import { flagTint, metricRows, number, stressTint, warningsText, type AnalysisResult } from "./analysis_rules";
import type { ToolDeps } from "./tool_deps";

export function coinCard(result: AnalysisResult, metrics: Record<string, unknown>, deps: ToolDeps): HTMLElement {
  const change = number(metrics.price_change_pct_24h);
  const score = number(metrics.composite_score);
  const warnings = Array.isArray(metrics.warnings) ? metrics.warnings.map(String) : [];
  const charted = number(metrics.futures_volume_usd) !== null;
  const chart = elem(
    "button",
    {
      class: "tp-btn",
      title: charted ? `Open ${result.symbol} chart in a new tab` : "No USDT perpetual found for this ticker",
      onClick: () => deps.openChart(result.symbol, false),
    },
    icon("chart", 14),
    elem("span", { text: "Open chart" }),
  );
  chart.disabled = !charted;
  return elem(
    "div",
    { class: "tp-card tp-coin" },
    elem(
      "div",
      null,
      elem("div", { class: "tp-coin-head" }, elem("span", { class: "tp-coin-ticker", text: result.ticker }), elem("span", { text: fmtPrice(number(metrics.price)) })),
      elem("div", { class: change === null ? "tp-note" : change >= 0 ? "up" : "down", text: `${fmtPct(change)} 24h` }),
    ),
    score === null
      ? null
      : elem("span", { class: `tp-pill tint-${stressTint(score)}`, text: `Stress score ${score}/100 · ${String(metrics.composite_label ?? "")}` }),
    ...result.flags.map((flag) => elem("div", { class: `tp-flag tint-${flagTint(flag.color)}`, text: flag.text })),
    elem(
      "div",
      { class: "tp-metrics" },
      ...metricRows(metrics).flatMap((row) => [
        elem("span", { class: "dim", text: row.label }),
        elem("span", { class: row.hot ? "tp-v tp-hot" : "tp-v", text: row.value }),
      ]),
    ),
    warnings.length > 0 ? elem("div", { class: "tp-note", text: warningsText(warnings) }) : null,
    elem("div", null, chart),
  );
}
