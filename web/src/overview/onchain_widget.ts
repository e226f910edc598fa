// The Overview's "Onchain alerts" card: the on-chain store's alerts filtered by chain, size and kind, with the
// watcher's status badge and the way into its settings.
import { popover } from "../shell/boxes";
import { elem } from "../shell/elem";
import type { WidgetRecord } from "./catalogue";
import { onchainAlertCard, refreshOnchainAges } from "./onchain_card";
import { onchainChains } from "./onchain_chains";
import { openOnchainSettings } from "./onchain_dialog";
import { onchainKinds, shownOnCard } from "./onchain_kinds";
import { statusBadge, unreachableText } from "./onchain_settings";
import { drawRunningList } from "./running_list";
import type { Row } from "./stores";
import { emptyNote, liveBadge, setBadge, widgetHead, type Card, type CardDeps } from "./widget";

const shownCards = 120;
const tickMs = 5000;
// Once live the status is read every sixth tick (30 s), and the ages are recomputed as often.
const slowTicks = 6;
export const sizeChips = [
  { sev: "minor", label: "Any size" },
  { sev: "medium", label: "Medium+" },
  { sev: "high", label: "High" },
];
const watchingText = "Watching the chains. Big transfers show up here as they happen (thresholds and chains: ⚙ → Onchain settings).";

export function onchainCard(record: WidgetRecord, save: () => void, { host, stores }: CardDeps): Card {
  record.chain ??= "all";
  record.minSev ??= "minor";
  if (!Array.isArray(record.hideKinds)) record.hideKinds = ["contract"];
  const list = elem("div", { class: "ow-list oc-list" });
  const chips = elem("span", { class: "oc-sizes" });
  const badge = liveBadge("connecting", false);
  let kept: Row[] = [];
  let live = false;
  let unreachable: string | null = null;

  const filter = () => ({ chain: String(record.chain), minSev: String(record.minSev), hideKinds: record.hideKinds as string[] });
  const shown = (alert: Row) => shownOnCard(alert, filter());
  const draw = (fresh?: Row) =>
    drawRunningList(list, kept, fresh, shown, (alert, isFresh) => onchainAlertCard(alert, isFresh, host), () => emptyNote(kept.length > 0 ? "Nothing matches the filters" : unreachable ?? watchingText), shownCards);
  const changed = () => {
    save();
    draw();
  };

  const chain = elem(
    "select",
    { title: "Chain", onChange: () => ((record.chain = chain.value), changed()) },
    elem("option", { value: "all", text: "All chains", selected: record.chain === "all" }),
    ...onchainChains.map(({ id, name }) => elem("option", { value: id, text: name, selected: record.chain === id })),
  );
  const drawChips = () =>
    chips.replaceChildren(
      ...sizeChips.map(({ sev, label }) =>
        elem("button", { class: record.minSev === sev ? "ow-chip on" : "ow-chip", text: label, onClick: () => ((record.minSev = sev), drawChips(), changed()) }),
      ),
    );

  const openShow = (event: MouseEvent) => {
    const boxes = onchainKinds.map(({ kind, label }) => {
      const box = elem("input", {
        type: "checkbox",
        checked: !(record.hideKinds as string[]).includes(kind),
        onChange: () => {
          record.hideKinds = onchainKinds.filter((_, index) => !boxes[index]!.box.checked).map((entry) => entry.kind);
          changed();
        },
      });
      return { box, row: elem("label", { class: "on-check" }, box, elem("span", { text: label })) };
    });
    const close = popover(
      { x: event.clientX - 260, y: event.clientY + 10 },
      elem(
        "div",
        { class: "ow-pop oc-pop" },
        elem("div", { class: "ow-label", text: "Show" }),
        ...boxes.map(({ row }) => row),
        elem("button", { class: "on-wide", text: "Onchain settings…", onClick: () => (close(), void openOnchainSettings(host)) }),
      ),
    );
  };

  const readStatus = () =>
    host.api.feedsOnchainGet().then(
      (cfg) => {
        const status = statusBadge((cfg ?? {}) as Row);
        live = status.live;
        setBadge(badge, status.text, status.live);
        const before = unreachable;
        unreachable = unreachableText((cfg ?? {}) as Row);
        if (unreachable !== before) draw();
      },
      () => {},
    );

  drawChips();
  draw();
  void readStatus();
  const unsubscribe = stores.onchain().subscribe((rows, fresh) => {
    kept = rows;
    draw(fresh);
  });
  const el = elem(
    "div",
    { class: "ow-card" },
    widgetHead("Onchain alerts", [badge], openShow),
    elem("div", { class: "oc-filters" }, chain, elem("span", { class: "oc-gap" }), chips),
    list,
  );
  let ticks = 0;
  const timer = setInterval(() => {
    if (!el.isConnected) return;
    ticks += 1;
    const slowTick = ticks % slowTicks === 0;
    if (!live || slowTick) void readStatus();
    if (slowTick) refreshOnchainAges(list);
  }, tickMs);
  return {
    el,
    destroy: () => {
      unsubscribe();
      clearInterval(timer);
    },
  };
}
