// The scanner's table of flagged coins, one row per coin with its badges, figures and ways onward.
import { chartLinkMenu, coinBase } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import { fmtMoney, fmtPct, fmtPrice, fmtRatio } from "../overview/formats";
import type { ToolDeps } from "./tool_deps";
import type { ScanRow } from "./scanner_rules";

const headers = ["Symbol", "Setup", "Funding", "Global L/S", "Top L/S", "Vol / median", "Price", "24h", "Volume", ""];

const cell = (text: string, className = "") => elem("td", { class: className || null, text });

function scanRow(row: ScanRow, deps: ToolDeps): HTMLElement {
  const ticker = coinBase(row.symbol);
  const analyse = () => deps.openAnalysis([ticker]);
  const funding = row.funding_rate === null ? null : row.funding_rate * 100;
  const tr = elem(
    "tr",
    null,
    cell(ticker, "tp-sym"),
    elem("td", null, ...row.matched.map((badge) => elem("span", { class: `tp-badge ${badge.cls}`, text: badge.badge }))),
    cell(fmtPct(funding, 4), funding === null ? "" : funding > 0 ? "down" : "up"),
    cell(fmtRatio(row.global_ratio)),
    cell(fmtRatio(row.top_ratio)),
    cell(fmtRatio(row.volume_median_ratio)),
    cell(fmtPrice(row.price)),
    cell(fmtPct(row.change_pct_24h), row.change_pct_24h === null ? "" : row.change_pct_24h >= 0 ? "up" : "down"),
    cell(fmtMoney(row.volume_usd)),
    elem(
      "td",
      null,
      elem("button", { class: "tp-icon", title: `Analyze ${ticker} in the Analysis tab`, onClick: analyse }, icon("func", 14)),
      elem("button", { class: "tp-icon", title: `Open ${row.symbol} chart in a new tab`, onClick: () => deps.openChart(row.symbol, false) }, icon("chart", 14)),
    ),
  );
  chartLinkMenu(tr, row.symbol, () => [{ label: "Analyze in Analysis tab", fn: analyse }]);
  return tr;
}

export function scanTable(rows: readonly ScanRow[], deps: ToolDeps): HTMLElement {
  return elem(
    "table",
    { class: "tp-table" },
    elem("thead", null, elem("tr", null, ...headers.map((header) => elem("th", { text: header })))),
    elem("tbody", null, ...rows.map((row) => scanRow(row, deps))),
  );
}
