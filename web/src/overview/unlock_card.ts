// The "Token unlocks" card: a calendar of cliff unlocks by day, with filters, a search and the user's own entries.
import "./unlocks.css";
import { popover } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { icon } from "../shell/icons";
import type { WidgetRecord } from "./catalogue";
import { fmtMoney } from "./formats";
import { fmtRelative } from "./unlock_formats";
import { openUnlockDocs } from "./unlock_docs_dialog";
import { unlockRow } from "./unlock_row";
import { emptyText, fillDefaults, groupDays, isBig, readList, searchQuery, shownItems, summaryText, type UnlockList } from "./unlock_rules";
import { openYourUnlocks } from "./your_unlocks";
import { emptyNote, liveBadge, setBadge, widgetHead, type Card, type CardDeps } from "./widget";

const relativeRefreshMs = 60_000;
const windows = [7, 30, 90];
const pastMostDays = 30;
const noteChars = 40;

const zoneOf = (tz: string) => (tz === "local" ? undefined : tz);

function zoned(ts: number, tz: string, options: Intl.DateTimeFormatOptions, locale?: string): string {
  try {
    return new Intl.DateTimeFormat(locale, { ...options, timeZone: zoneOf(tz) }).format(ts);
  } catch {
    return new Intl.DateTimeFormat(locale, { ...options, timeZone: "UTC" }).format(ts);
  }
}

const gearFields: Field[] = [
  { key: "pct", label: "Big: at least % of circulating supply", type: "number", step: 0.5, min: 0 },
  { key: "big", label: "… and at least $M", type: "number", step: 0.5, min: 0 },
  { key: "min", label: "Hide unlocks under $K (0 = show all)", type: "number", step: 50, min: 0 },
];

const atLeastZero = (value: unknown) => Math.max(0, Number(value) || 0);

export function unlockCard(raw: WidgetRecord, save: () => void, { host, stores }: CardDeps): Card {
  const record = fillDefaults(raw);
  const badge = liveBadge("connecting", false);
  const chips = elem("div", { class: "ow-chips" });
  const search = elem("input", {
    class: "ul-search",
    type: "text",
    placeholder: "Search unlocks: ticker or name",
    onInput: () => draw(),
    onKeydown: (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      search.value = "";
      draw();
    },
  });
  const summary = elem("div", { class: "dim ul-summary" });
  const list = elem("div", { class: "ow-list ul-list" });
  const foot = elem("div", { class: "dim ul-foot" });
  let kept: UnlockList | undefined;

  const changed = () => {
    save();
    drawChips();
    draw();
  };
  const chip = (label: string, on: boolean, act: () => void, title?: string) =>
    elem("button", { class: on ? "ow-chip on" : "ow-chip", text: label, title: title ?? null, onClick: () => (act(), changed()) });

  function drawChips(): void {
    const gap = () => elem("span", { class: "ul-gap" });
    chips.replaceChildren(
      chip("Upcoming", !record.uPast, () => (record.uPast = false)),
      chip("Past", record.uPast, () => {
        record.uPast = true;
        if (record.uWin > pastMostDays) record.uWin = pastMostDays;
      }),
      gap(),
      ...windows.filter((days) => !record.uPast || days <= pastMostDays).map((days) => chip(`${days}d`, record.uWin === days, () => (record.uWin = days))),
      gap(),
      chip("Big only", record.uBig2, () => (record.uBig2 = !record.uBig2), `At least ${record.uBigPct}% of circulating supply and at least ${fmtMoney(record.uBigMin)} (⚙)`),
      chip("Binance futures", record.uBinance, () => (record.uBinance = !record.uBinance), "Only coins with a Binance futures contract"),
    );
  }

  function draw(): void {
    if (kept) setBadge(badge, kept.ok ? "6h" : kept.note.slice(0, noteChars), kept.ok);
    const now = Date.now();
    const text = search.value;
    const rows = shownItems(kept?.items ?? [], record, searchQuery(text), now);
    const days = groupDays(rows, host.tz());
    const merged = days.flatMap((day) => day.rows);
    summary.hidden = merged.length === 0;
    summary.textContent = summaryText(merged, record, text);
    if (merged.length === 0) list.replaceChildren(emptyNote(emptyText(kept, record, text)));
    else
      list.replaceChildren(
        ...days.flatMap((day) => [
          elem(
            "div",
            { class: "ul-day" },
            elem("span", { text: zoned(day.ts, host.tz(), { weekday: "short", day: "numeric", month: "short" }) }),
            elem("span", { class: "sp" }),
            elem("span", { text: fmtMoney(day.rows.reduce((sum, row) => sum + row.usd, 0)) }),
          ),
          ...day.rows.map((row) => unlockRow(host, row, isBig(row, record))),
        ]),
      );
    const updated = kept?.updated ? zoned(kept.updated, host.tz(), { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }, "en-GB") : "not yet";
    foot.textContent =
      `Schedules from DefiLlama's public vesting data, refreshed every 6 hours (last: ${updated}). Dates and amounts come from each ` +
      "project's published vesting plan and can change. Cliff unlocks only; daily emissions (coins paid out every day) are not listed. Not a signal.";
  }

  const openGear = (event: MouseEvent) => {
    const form = { pct: record.uBigPct, big: record.uBigMin / 1e6, min: record.uMin / 1e3 };
    popover(
      { x: event.clientX - 260, y: event.clientY + 10 },
      elem(
        "div",
        { class: "ow-pop" },
        fieldForm(gearFields, form, () => {
          record.uBigPct = atLeastZero(form.pct);
          record.uBigMin = atLeastZero(form.big) * 1e6;
          record.uMin = atLeastZero(form.min) * 1e3;
          changed();
        }),
      ),
    );
  };

  const docs = elem(
    "button",
    { class: "ow-btn", title: "Unlock schedules read from each project's own docs, for coins DefiLlama does not cover", onClick: () => void openUnlockDocs(host) },
    icon("search", 12),
    "Docs",
  );
  const add = elem(
    "button",
    {
      class: "ow-btn",
      title: "Add an unlock DefiLlama does not have, for example from Tokenomist or the project's own announcement",
      onClick: () => void openYourUnlocks(host),
    },
    icon("plus", 12),
    "Unlock",
  );
  drawChips();
  draw();
  const unsubscribe = stores.unlocks().subscribe((next) => {
    kept = readList(next);
    draw();
  });
  const el = elem(
    "div",
    { class: "ow-card ul-card" },
    widgetHead("Token unlocks", [docs, add, badge], openGear),
    chips,
    elem("div", { class: "ul-bar" }, search),
    summary,
    list,
    foot,
  );
  const ages = setInterval(() => {
    if (!el.isConnected) return;
    for (const when of el.querySelectorAll<HTMLElement>(".ul-when")) when.textContent = fmtRelative(Number(when.dataset.ts));
  }, relativeRefreshMs);
  return {
    el,
    destroy: () => {
      unsubscribe();
      clearInterval(ages);
    },
  };
}
