// The ticket's sections in the page's side column, each control under its element key.
import { elem } from "../shell/elem";
import type { Keyed } from "./layout";

const field = (label: string, ...controls: HTMLElement[]) => elem("div", { class: "bt-field" }, elem("span", { class: "dim", text: label }), ...controls);

export const closeFractions: ReadonlyArray<[string, string, number]> = [["close25", "Close 25%", 0.25], ["close50", "Close 50%", 0.5], ["closeAll", "Close all", 1]];

function planBox(keys: Keyed): HTMLElement {
  const k = keys.make.bind(keys);
  const num = (key: string, attrs: Record<string, unknown> = {}) => k("input", key, { type: "text", inputmode: "decimal", class: "bt-num", ...attrs });
  const tp = (n: number) => field(`TP${n}`, num(`tp${n}pct`, { title: "size %", class: "bt-num pct" }), num(`tp${n}`));
  return k("div", "planBox", { class: "bt-box", hidden: true },
    elem("h4", { text: "Trade plan" }),
    elem("div", { class: "bt-sides" }, k("button", "sideLong", { class: "bt-side-btn", text: "Long" }), k("button", "sideShort", { class: "bt-side-btn", text: "Short" })),
    elem("div", { class: "bt-grid" },
      field("Entry 1", k("select", "e1type", {}, elem("option", { value: "market", text: "Market" }), elem("option", { value: "limit", text: "Limit" })), num("e1price")),
      field("Entry 1 size %", k("input", "e1pct", { type: "number", min: 1, max: 100, value: 100, class: "bt-num pct" })),
      field("", elem("label", { class: "bt-check" }, k("input", "e2on", { type: "checkbox" }), " Entry 2 (limit)"), num("e2price", { disabled: true })),
      field("Stop loss", num("sl")),
      tp(1), tp(2), tp(3),
      field("Expire limits (bars)", k("input", "expire", { type: "number", min: 0, placeholder: "never", class: "bt-num" }))),
    elem("label", { class: "bt-check" }, k("input", "be", { type: "checkbox" }), " Move SL to breakeven after TP1"),
    elem("div", { class: "bt-tagrow" },
      k("input", "tag", { type: "text", placeholder: "Setup tag", list: "bt-tag-list" }),
      k("datalist", "tagList", { id: "bt-tag-list" }),
      k("button", "evenSplit", { text: "Even TPs", title: "Split TPs evenly" })),
    k("textarea", "note", { rows: 2, placeholder: "Thesis (optional)" }),
    k("div", "readout", { class: "bt-readout" }),
    elem("div", { class: "bt-buttons" }, k("button", "placeBtn", { class: "primary", text: "Place plan" }), k("button", "cancelPlanBtn", { text: "Cancel" })));
}

function tradeBox(keys: Keyed): HTMLElement {
  const k = keys.make.bind(keys);
  return k("div", "tradeBox", { class: "bt-box", hidden: true },
    elem("h4", {}, "Trade ", k("span", "tradeStatus", { class: "bt-pill" })),
    k("div", "tradeStats", { class: "bt-readout" }),
    elem("div", { class: "bt-buttons" }, ...closeFractions.map(([key, label]) => k("button", key, { text: label }))),
    elem("div", { class: "bt-buttons" }, k("button", "applySl", { text: "Apply SL move", disabled: true }), k("button", "cancelEntries", { text: "Cancel entries" })),
    elem("div", { class: "bt-buttons" }, k("button", "finishBtn", { class: "primary", text: "Finish & reveal" })),
    elem("h4", { text: "Log" }),
    k("div", "tradeLog", { class: "bt-log" }));
}

export function ticketLayout(keys: Keyed): HTMLElement[] {
  const k = keys.make.bind(keys);
  const idle = k("div", "idleBox", { class: "bt-box" },
    k("button", "newPlanBtn", { class: "primary", text: "Plan a trade" }),
    k("button", "noTradeBtn", { text: "No trade", title: "Pass on this setup and see what a basic trade would have done" }));
  return [idle, planBox(keys), tradeBox(keys), k("div", "resultBox", { class: "bt-box", hidden: true })];
}
