// The market board's cards: top gainers, top losers and funding extremes.
import { popover } from "../shell/boxes";
import { coinLink, chartLinkMenu } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { fieldForm } from "../shell/forms";
import { shellHooks } from "../shell/hooks";
import { boardRows, col, fundingText, type BoardRow, type BoardSnapshot } from "./board";
import type { WidgetRecord } from "./catalogue";
import { fmtMoney, fmtPct, fmtPrice, signClass } from "./formats";
import { emptyNote, liveBadge, setBadge, widgetHead, type Card, type CardDeps } from "./widget";

const labels: Record<string, string> = { funding: "Funding extremes", gainers: "Top gainers · 24h", losers: "Top losers · 24h" };

const volumeChoices = [
  { v: "0", l: "Any" },
  { v: "1000000", l: "$1M+" },
  { v: "5000000", l: "$5M+" },
  { v: "20000000", l: "$20M+" },
  { v: "100000000", l: "$100M+" },
];

export function boardDefaults(record: WidgetRecord): void {
  record.rows ??= 10;
  record.minVol ??= record.type === "funding" ? 5_000_000 : 1_000_000;
  record.tradfi ??= false;
}

// The settings form's values taken into the record's range.
export function settleBoardSettings(form: Record<string, unknown>, record: WidgetRecord): void {
  const rows = Math.round(Number(form.rows));
  record.rows = Number.isFinite(rows) && rows !== 0 ? Math.min(50, Math.max(3, rows)) : 10;
  const minVol = Number(form.minVol);
  record.minVol = Number.isFinite(minVol) ? minVol : 0;
  record.tradfi = Boolean(form.tradfi);
}

export function boardCard(record: WidgetRecord, save: () => void, { stores }: CardDeps): Card {
  boardDefaults(record);
  const badge = liveBadge("connecting", false);
  const list = elem("div", { class: "ow-list" });
  let last: BoardSnapshot | undefined;

  const openSettings = (event: MouseEvent) => {
    const form: Record<string, unknown> = { rows: record.rows, minVol: String(record.minVol), tradfi: record.tradfi };
    popover(
      { x: event.clientX - 220, y: event.clientY + 10 },
      fieldForm(
        [
          { key: "rows", label: "Rows", type: "number", min: 3, max: 50 },
          { key: "minVol", label: "Min 24h volume", type: "select", options: volumeChoices },
          { key: "tradfi", label: "Include TradFi (stocks, metals…)", type: "bool" },
        ],
        form,
        () => {
          settleBoardSettings(form, record);
          save();
          draw();
        },
      ),
    );
  };

  const row = (data: BoardRow) => {
    const symbol = data[col.symbol];
    const value = record.type === "funding" ? data[col.funding] : data[col.change];
    const text = record.type === "funding" ? fundingText(data[col.funding], data[col.interval]) : fmtPct(data[col.change]);
    const el = elem(
      "div",
      { class: "ow-row", onClick: () => shellHooks.openChart?.(symbol, false) },
      coinLink(symbol),
      elem("span", { class: "sp" }),
      elem("span", { class: "dim ow-price", text: fmtPrice(data[col.price]) }),
      elem("span", { class: "dim ow-vol", text: fmtMoney(data[col.volume]) }),
      elem("span", { class: `ow-val ${signClass(value)}`, text }),
    );
    chartLinkMenu(el, symbol);
    return el;
  };

  const draw = () => {
    if (!last) {
      list.replaceChildren(emptyNote("Waiting for market data…"));
      return;
    }
    const rows = boardRows(record.type, last.rows, record as never);
    if (rows.length > 0) list.replaceChildren(...rows.map(row));
    else list.replaceChildren(emptyNote(last.rows.length > 0 ? "Nothing matches the filters" : "Waiting for market data…"));
  };

  const unsubscribe = stores.board().subscribe((snapshot) => {
    last = snapshot;
    setBadge(badge, snapshot.connected ? "live" : "connecting", snapshot.connected);
    draw();
  });
  draw();
  const el = elem("div", { class: "ow-card" }, widgetHead(labels[record.type] ?? labels.gainers, [badge], openSettings), list);
  return { el, destroy: unsubscribe };
}
