// The chart link every list of symbols shares: a middle click opens the symbol's chart in a background
// tab, and the context menu offers the same before the list's own rows. The coin link is a "$BASE" text
// that opens the chart in front.
import { contextMenu, type MenuItem } from "./boxes";
import { elem } from "./elem";
import { shellHooks } from "./hooks";

const middleButton = 1;

export function chartLinkMenu(el: HTMLElement, symbol: string, more: () => MenuItem[] = () => []): void {
  // no auto-scroll on the middle press: its click opens the tab
  el.addEventListener("mousedown", (event) => {
    if (event.button === middleButton) event.preventDefault();
  });
  el.addEventListener("auxclick", (event) => {
    if (event.button !== middleButton) return;
    event.preventDefault();
    shellHooks.openChart?.(symbol, true);
  });
  el.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    event.stopPropagation();
    contextMenu(event.clientX, event.clientY, [{ label: "Open in new tab", fn: () => shellHooks.openChart?.(symbol, true) }, ...more()]);
  });
}

export function coinBase(symbol: string): string {
  return symbol.replace(/USDT$/, "").replace(/USDC$/, "");
}

export function coinLink(symbol: string, className = "ow-coin"): HTMLElement {
  const link = elem("span", {
    class: className,
    text: `$${coinBase(symbol)}`,
    title: `Open ${symbol} chart (right-click: new tab)`,
    onClick: (event: MouseEvent) => {
      event.stopPropagation();
      shellHooks.openChart?.(symbol, false);
    },
  });
  chartLinkMenu(link, symbol);
  return link;
}
