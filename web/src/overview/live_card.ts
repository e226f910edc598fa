// The live feed of extreme moves, with a chip per kind of move.
import { chartLinkMenu, coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import type { WidgetRecord } from "./catalogue";
import { fmtClock, fmtPrice } from "./formats";
import { openRulesDialog } from "./live_rules";
import { describeLive, liveKinds, toggleKind } from "./live_rows";
import { drawRunningList } from "./running_list";
import type { Row } from "./stores";
import { emptyNote, liveBadge, widgetHead, type Card, type CardDeps } from "./widget";

export function liveCard(record: WidgetRecord, save: () => void, { host, stores }: CardDeps): Card {
  if (!Array.isArray(record.kinds)) record.kinds = liveKinds.map((entry) => entry.kind);
  const list = elem("div", { class: "ow-list" });
  const chips = elem("div", { class: "ow-chips" });
  let kept: Row[] = [];

  const row = (event: Row, isFresh: boolean) => {
    const symbol = String(event.symbol);
    const { text, cls } = describeLive(event);
    const el = elem(
      "div",
      { class: isFresh ? "ow-row ow-ev fresh" : "ow-row ow-ev", onClick: () => shellHooks.openChart?.(symbol, false) },
      elem("span", { class: "dim ow-time", text: fmtClock(Number(event.ts), host.tz()) }),
      coinLink(symbol),
      elem("span", { class: `ow-desc ${cls}`, text }),
      elem("span", { class: "sp" }),
      elem("span", { class: "dim ow-price ow-wide-only", text: fmtPrice(Number(event.price)) }),
    );
    chartLinkMenu(el, symbol);
    return el;
  };
  const shown = (event: Row) => (record.kinds as string[]).includes(String(event.kind));
  const draw = (fresh?: Row) =>
    drawRunningList(list, kept, fresh, shown, row, () => emptyNote("Nothing yet. Extreme moves show up here as they happen (thresholds: ⚙)."));

  const drawChips = () =>
    chips.replaceChildren(
      ...liveKinds.map(({ kind, label }) =>
        elem("button", {
          class: (record.kinds as string[]).includes(kind) ? "ow-chip on" : "ow-chip",
          text: label,
          onClick: () => {
            record.kinds = toggleKind(record.kinds as string[], kind);
            save();
            drawChips();
            draw();
          },
        }),
      ),
    );
  drawChips();
  draw();
  const unsubscribe = stores.live().subscribe((rows, fresh) => {
    kept = rows;
    draw(fresh);
  });
  const el = elem("div", { class: "ow-card" }, widgetHead("Live feed", [liveBadge("real time", true)], () => void openRulesDialog(host)), chips, list);
  return { el, destroy: unsubscribe };
}
