// The flush-bounce card: how close the market is to a flush, and the long signals of one.
import { popover } from "../shell/boxes";
import { chartLinkMenu, coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import type { WidgetRecord } from "./catalogue";
import { col } from "./board";
import { fmtClock, fmtPct, fmtPrice, signClass } from "./formats";
import { flushBadge, gaugeLine, meterFill, minutesLeft, noteText, plural, type FlushStatus } from "./flush_view";
import { emptyNote, liveBadge, setBadge, widgetHead, type Card, type CardDeps } from "./widget";

const shownEvents = 120;
const noFlush =
  "No flush in the last 7 days. When the median coin drops 3% in an hour, small caps that move fast with 1h RSI at 55 or lower are listed here: long, stop 6%, out after 60 minutes (details: ⚙).";

const num = (value: unknown) => Number(value ?? 0);

export function flushCard(_record: WidgetRecord, _save: () => void, { host, stores }: CardDeps): Card {
  const badge = liveBadge("connecting", false);
  const number = elem("div", { class: "fl-num", text: "…" });
  const line = elem("div", { class: "dim fl-line" });
  const fill = elem("div", { class: "fl-fill" });
  const meter = elem("div", { class: "fl-meter", title: "How close the market is to a flush" }, fill);
  const banner = elem("div", { class: "fl-banner", hidden: true });
  const list = elem("div", { class: "ow-list" });
  const prices = new Map<string, number>();
  let status: FlushStatus | undefined;
  const gear = elem("span", { class: "fl-gear" });

  const signalRow = (event: Record<string, unknown>, isFresh: boolean, now: number) => {
    const symbol = String(event.symbol);
    const open = num(event.exit_at) > now;
    const pump = event.trigger === "pump";
    const entry = num(event.price);
    const last = prices.get(symbol);
    const tail = open
      ? [
          last !== undefined && entry !== 0 ? resultCell((last / entry - 1) * 100) : null,
          elem("span", { class: "dim", title: "Minutes until the 60-minute exit", text: `${minutesLeft(num(event.exit_at), now)}m` }),
        ]
      : [elem("span", { class: "dim", text: "closed" })];
    const el = elem(
      "div",
      {
        class: `ow-row ow-ev fl-sig${open ? " open" : ""}${isFresh ? " fresh" : ""}`,
        title:
          `${pump ? "Pumped" : "Dumped"} ${fmtPct(num(event.move_pct), 1)} in ${num(event.window_min)} min. Long at ${fmtPrice(entry)}` +
          ` · stop ${fmtPrice(num(event.stop))} (−${num(status?.rule?.stop_pct) || 6}%) · exit ${fmtClock(num(event.exit_at), host.tz())}`,
        onClick: () => shellHooks.openChart?.(symbol, false),
      },
      elem("span", { class: "dim ow-time", text: fmtClock(num(event.ts), host.tz()) }),
      coinLink(symbol),
      elem("span", { class: pump ? "tl-up" : "tl-down", text: `${pump ? "▲" : "▼"} ${fmtPct(num(event.move_pct), 1)}/${num(event.window_min)}m` }),
      elem("span", { class: "dim fl-rsi", title: "1h RSI(14) at the signal", text: `RSI ${Math.round(num(event.rsi))}` }),
      elem("span", { class: "sp" }),
      ...tail,
    );
    chartLinkMenu(el, symbol);
    return el;
  };
  const resultCell = (pct: number) => elem("b", { class: signClass(pct), text: fmtPct(pct, 1) });

  const draw = (fresh?: Record<string, unknown>) => {
    if (!status) return;
    const now = Date.now();
    const { text, on } = flushBadge(status);
    setBadge(badge, text, on);
    badge.classList.toggle("hot", Boolean(status.active));
    const pct = status.market_pct;
    number.textContent = pct === null || pct === undefined ? "…" : fmtPct(num(pct));
    number.className = `fl-num${status.active ? " tl-accent" : num(pct) < 0 ? " tl-down" : ""}`;
    line.textContent = gaugeLine(status);
    fill.style.width = `${meterFill(status)}%`;
    fill.classList.toggle("hot", Boolean(status.active));
    banner.hidden = !status.active;
    banner.replaceChildren(
      elem("b", { text: "Flush on" }),
      ` since ${fmtClock(num(status.since), host.tz())} · deepest ${fmtPct(num(status.depth_pct), 1)} · ${plural(num(status.signals_now), "signal")}. ` +
        `Plan: long, stop ${num(status.rule?.stop_pct)}%, out after ${num(status.rule?.hold_min)} min.`,
    );
    const events = (status.events ?? []).slice(0, shownEvents);
    if (events.length === 0) list.replaceChildren(emptyNote(noFlush));
    else
      list.replaceChildren(
        ...events.map((event) =>
          event.type === "signal"
            ? signalRow(event, fresh !== undefined && event.id === fresh.id, now)
            : elem("div", { class: "ow-row fl-note" }, elem("span", { class: "dim ow-time", text: fmtClock(num(event.ts), host.tz()) }), elem("span", { text: noteText(event) })),
        ),
      );
    gear.replaceChildren(elem("button", { class: "ow-gear", title: "Widget settings", onClick: (event: MouseEvent) => showRule(event) }, icon("settings", 14)));
  };

  const showRule = (event: MouseEvent) => {
    if (!status) return;
    popover(
      { x: event.clientX - 300, y: event.clientY + 10 },
      elem(
        "div",
        { class: "ow-pop", style: { maxWidth: "340px" } },
        elem("div", { class: "ow-label", text: "The rule" }),
        elem("p", { text: String(status.rule?.text ?? "") }),
        elem("p", {
          class: "dim",
          text: "On two years of Binance history this made about +1.3% per trade after fees and 0.10% slippage, and 62% of flush days were profitable. It loses if real slippage is near 0.4% per order, and on days the dump keeps going every position is stopped together.",
        }),
        elem("p", { class: "dim", text: "The numbers are fixed: they are the ones that were tested." }),
      ),
    );
  };

  const stopFlush = stores.flush().subscribe((next, fresh) => {
    status = next as FlushStatus;
    draw(fresh as Record<string, unknown> | undefined);
  });
  const stopBoard = stores.board().subscribe((snapshot) => {
    for (const row of snapshot.rows) if (row[col.price] !== null) prices.set(row[col.symbol], row[col.price] as number);
    const now = Date.now();
    if (status?.events?.some((event) => event.type === "signal" && num(event.exit_at) > now)) draw();
  });
  const el = elem(
    "div",
    { class: "ow-card" },
    widgetHead("Flush bounce", [badge, gear]),
    elem("div", { class: "fl-top" }, elem("div", { class: "fl-gauge" }, number, line), meter),
    banner,
    list,
  );
  return {
    el,
    destroy: () => {
      stopFlush();
      stopBoard();
    },
  };
}
