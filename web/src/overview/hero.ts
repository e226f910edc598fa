// The ticker search and the "Moving now" chips above the cards.
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { cleanTicker, col, movingNow, resolveTicker } from "./board";
import { coinBase } from "../shell/chart_link";
import { fmtPct } from "./formats";
import type { BoardStore } from "./stores";

const toastMs = 3000;

export function hero(board: BoardStore): { el: HTMLElement; destroy: () => void } {
  let known = new Set<string>();
  const input = elem("input", { type: "text", class: "ovb-q", placeholder: "Search a ticker", onKeydown: (event: KeyboardEvent) => event.key === "Enter" && go() });
  const chips = elem("div", { class: "ovb-moving" });
  function go(): void {
    const cleaned = cleanTicker(input.value);
    if (!cleaned) return;
    const symbol = resolveTicker(cleaned, known);
    if (!symbol) {
      toast(`No Binance futures market for ${cleaned}`, toastMs);
      return;
    }
    input.value = "";
    shellHooks.openChart?.(symbol, false);
  }
  const unsubscribe = board.subscribe((snapshot) => {
    known = new Set(snapshot.rows.map((row) => row[col.symbol]));
    chips.replaceChildren(
      elem("span", { class: "ovb-moving-label", text: "Moving now" }),
      ...movingNow(snapshot.rows).map((row) => {
        const symbol = row[col.symbol];
        const change = row[col.change] ?? 0;
        return elem(
          "button",
          { class: "ovb-chip", title: `Open the ${symbol} chart`, onClick: () => shellHooks.openChart?.(symbol, false) },
          elem("b", { text: `$${coinBase(symbol)}` }),
          elem("span", { class: change >= 0 ? "tl-up" : "tl-down", text: fmtPct(change, 1) }),
        );
      }),
    );
  });
  const el = elem(
    "div",
    { class: "ovb-hero" },
    elem("div", { class: "ovb-search" }, elem("span", { class: "ovb-dollar", text: "$" }), input, elem("button", { class: "ovb-go", text: "Open chart", onClick: go })),
    chips,
  );
  return { el, destroy: unsubscribe };
}
