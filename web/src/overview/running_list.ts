// The drawing of a pushed list that the live and news cards share.
import type { Row } from "./stores";

export const shownRows = 150;

// Rows of a running list: a fresh row on top when the list already shows rows, else the whole list.
export function drawRunningList(list: HTMLElement, rows: Row[], fresh: Row | undefined, shown: (row: Row) => boolean, row: (data: Row, isFresh: boolean) => HTMLElement, empty: () => HTMLElement, limit = shownRows): void {
  if (fresh && list.querySelector(".ow-ev")) {
    if (!shown(fresh)) return;
    list.prepend(row(fresh, true));
    while (list.children.length > limit) list.lastElementChild?.remove();
    return;
  }
  const visible = rows.filter(shown).slice(0, limit);
  if (visible.length > 0) list.replaceChildren(...visible.map((data) => row(data, false)));
  else list.replaceChildren(empty());
}
