// The bar of workspace tabs: select, add, rename, duplicate, close, reorder by dragging, shortcuts.
import { contextMenu } from "../shell/boxes";
import { elem } from "../shell/elem";
import { tfLabel } from "../shell/format";
import { icon, logoMark } from "../shell/icons";
import { chartTab, closeTab, homeTab, moveTab, renamedTo, setTabKind, tabKindNames, templateTab } from "./tab_model";
import { copyTab, isChartTab, type Tab } from "../shell/ui_state";
import type { UiStore } from "../shell/ui_state";

const dragStartPx = 6;
const longPressMs = 500;
const longPressSlopPx = 10;
const longPressSwallowMs = 800;

export class TabBar {
  private swallowClick = false;
  private lastLongPress = -Infinity;
  onBell?: () => void;

  constructor(
    private root: HTMLElement,
    private store: UiStore,
    private onSwitch: () => void,
  ) {
    window.addEventListener("keydown", (event) => this.onKey(event), true);
  }

  private get doc() {
    return this.store.uiState.s;
  }

  private changed(switched: boolean): void {
    this.store.saveSoon();
    this.render();
    if (switched) this.onSwitch();
  }

  select(id: string): void {
    const switched = this.doc.active !== id;
    this.doc.active = id;
    this.changed(switched);
  }

  template(): Tab {
    return templateTab(this.doc);
  }

  add(tab?: Tab, background = false): void {
    const added = tab ?? homeTab(this.doc);
    this.doc.tabs.push(added);
    if (!background) this.doc.active = added.id;
    this.changed(!background);
  }

  setKind(id: string, kind: string): void {
    setTabKind(this.doc, id, kind);
    this.changed(true);
  }

  openChart(symbol: string, background = false): Tab {
    const tab = chartTab(this.doc, symbol);
    this.add(tab, background);
    return tab;
  }

  toolTab(kind: string): Tab {
    const existing = this.doc.tabs.find((tab) => tab.kind === kind);
    if (existing) return existing;
    const tab: Tab = { ...copyTab(this.template()), kind, name: tabKindNames[kind] ?? kind };
    this.doc.tabs.push(tab);
    this.changed(false);
    return tab;
  }

  overviewTab(name: string, cards: unknown, full = false): void {
    const tab: Tab = { ...copyTab(this.template()), kind: "overview", name, tool: full ? { widgets: cards, full: true } : { widgets: cards } };
    delete tab.dock;
    this.add(tab);
  }

  duplicate(id: string): void {
    const tab = this.doc.tabs.find((candidate) => candidate.id === id);
    if (tab) this.add({ ...copyTab(tab, true), name: `${tab.name} copy` });
  }

  close(id: string): void {
    if (this.doc.tabs.length <= 1) return;
    this.changed(closeTab(this.doc, id));
  }

  closeOthers(id: string): void {
    const switched = this.doc.active !== id;
    this.doc.tabs = this.doc.tabs.filter((tab) => tab.id === id);
    this.doc.active = id;
    this.changed(switched);
  }

  setUnread(count: number): void {
    this.doc.unread = count;
    const badge = this.root.querySelector<HTMLElement>(".badge");
    if (badge) {
      badge.textContent = String(count);
      badge.hidden = count <= 0;
    }
  }

  rename(tab: Tab): void {
    const index = this.doc.tabs.indexOf(tab);
    const el = this.root.querySelectorAll<HTMLElement>(".tab")[index];
    if (!el) return;
    const before = tab.name;
    let done = false;
    const finish = (text: string) => {
      if (done) return;
      done = true;
      tab.name = renamedTo(tab, text);
      this.changed(false);
    };
    const box = elem("input", {
      type: "text", value: before, style: { width: "100px" },
      onClick: (event: MouseEvent) => event.stopPropagation(),
      onBlur: () => finish(box.value),
      onKeydown: (event: KeyboardEvent) => {
        if (event.key === "Enter") box.blur();
        if (event.key === "Escape") finish(before);
      },
    });
    el.replaceChildren(box);
    box.focus();
    box.select();
  }

  render(): void {
    const tabs = this.doc.tabs;
    this.root.replaceChildren(
      elem("span", { class: "tab-brand", title: "Kestrune" }, logoMark(18)),
      ...tabs.map((tab, index) => this.tabEl(tab, index)),
      elem("button", { class: "tab-add", title: "New tab (Ctrl/Cmd+T)", onClick: () => this.add() }, icon("plus", 14)),
      elem("span", { class: "sp" }),
      elem(
        "button",
        { class: "bell", title: "Alerts", onClick: () => this.onBell?.() },
        icon("bell", 16),
        elem("span", { class: "badge", text: String(this.doc.unread), hidden: !(this.doc.unread > 0) }),
      ),
    );
  }

  private tabEl(tab: Tab, index: number): HTMLElement {
    const label = isChartTab(tab) ? `${tab.symbol} · ${tfLabel(Number(tab.tfMin))}` : tab.name;
    const el = elem(
      "div",
      {
        class: tab.id === this.doc.active ? "tab active" : "tab",
        title: `${label}  (Ctrl/Cmd+${index + 1})`,
        onClick: () => {
          if (this.swallowClick || performance.now() - this.lastLongPress < longPressSwallowMs) {
            this.swallowClick = false;
            return;
          }
          this.select(tab.id);
        },
        onDblclick: () => this.rename(tab),
        onContextmenu: (event: MouseEvent) => {
          event.preventDefault();
          if (performance.now() - this.lastLongPress < longPressSwallowMs) return;
          this.menu(tab, event.clientX, event.clientY);
        },
      },
      elem("span", { class: "tab-name", text: tab.name }),
      elem("span", {
        class: "tab-x", title: "Close tab (Ctrl/Cmd+W)",
        onPointerdown: (event: PointerEvent) => event.stopPropagation(),
        onClick: (event: MouseEvent) => {
          event.stopPropagation();
          this.close(tab.id);
        },
      }, icon("close", 12)),
    );
    el.addEventListener("pointerdown", (event) => (event.pointerType === "touch" ? this.longPress(event, tab, el) : this.drag(event, index)));
    return el;
  }

  private menu(tab: Tab, x: number, y: number): void {
    contextMenu(x, y, [
      { label: "Rename", fn: () => this.rename(tab) },
      { label: "Duplicate", fn: () => this.duplicate(tab.id) },
      { label: "Close others", fn: () => this.closeOthers(tab.id) },
      { label: "Close", fn: () => this.close(tab.id) },
    ]);
  }

  private longPress(down: PointerEvent, tab: Tab, el: HTMLElement): void {
    const timer = setTimeout(() => {
      this.lastLongPress = performance.now();
      this.menu(tab, down.clientX, down.clientY + 16);
    }, longPressMs);
    const cancel = () => {
      clearTimeout(timer);
      el.removeEventListener("pointermove", onMove);
      for (const name of ["pointerup", "pointercancel", "pointerleave"]) el.removeEventListener(name, cancel);
    };
    const onMove = (event: PointerEvent) => {
      if (Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) > longPressSlopPx) cancel();
    };
    el.addEventListener("pointermove", onMove);
    for (const name of ["pointerup", "pointercancel", "pointerleave"]) el.addEventListener(name, cancel);
  }

  private drag(down: PointerEvent, fromIndex: number): void {
    if (down.button !== 0) return;
    let dragging = false;
    let over: HTMLElement | undefined;
    const tabEls = () => [...this.root.querySelectorAll<HTMLElement>(".tab")];
    const targetAt = (x: number, y: number) => {
      const hit = document.elementFromPoint(x, y)?.closest<HTMLElement>(".tab");
      return hit && tabEls().indexOf(hit) !== fromIndex ? hit : undefined;
    };
    const move = (event: PointerEvent) => {
      if (!dragging && Math.abs(event.clientX - down.clientX) < dragStartPx) return;
      dragging = true;
      document.body.classList.add("dragging-panel");
      over?.classList.remove("drag-over");
      over = targetAt(event.clientX, event.clientY);
      over?.classList.add("drag-over");
    };
    const up = (event: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      over?.classList.remove("drag-over");
      document.body.classList.remove("dragging-panel");
      if (!dragging) return;
      this.swallowClick = true;
      setTimeout(() => (this.swallowClick = false), 0);
      const target = targetAt(event.clientX, event.clientY);
      if (!target) return;
      this.doc.tabs = moveTab(this.doc.tabs, fromIndex, tabEls().indexOf(target));
      this.changed(false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  }

  private onKey(event: KeyboardEvent): void {
    if (!(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    if (key === "t") {
      event.preventDefault();
      this.add();
    } else if (key === "w") {
      event.preventDefault();
      this.close(this.doc.active);
    } else if (/^[1-9]$/.test(key)) {
      const typing = (event.target as HTMLElement | null)?.closest?.("input, textarea, select, [contenteditable]");
      const tab = this.doc.tabs[Number(key) - 1];
      if (typing || !tab) return;
      event.preventDefault();
      this.select(tab.id);
    }
  }
}

export const homeChoices = [
  { id: "chart", name: "Chart", description: "The footprint chart: footprint, CVD, delta, open interest, heatmaps, drawings and alerts.", icon: "chart" },
  { id: "scanner", name: "Scanner", description: "Sweep every Binance perpetual for crowded funding, divergence and volume spikes.", icon: "search" },
  { id: "analysis", name: "Analysis", description: "Deep-dive any ticker: positioning, funding, OI, valuation and a plain-English read-out.", icon: "func" },
  { id: "overview", name: "Overview", description: "Your market dashboard: top movers, funding extremes and a live feed of extreme moves, in a layout you arrange.", icon: "grid" },
  { id: "analyzer", name: "Analyzer", description: "Find every big fast move of the last days and see what came before it: footprint, CVD, OI, onchain alerts, unlocks.", icon: "bars" },
  { id: "backtest", name: "Backtest", description: "Replay a past moment candle by candle, plan and trade it blind, then review your stats.", icon: "undo" },
];

export function homePage(onPick: (id: string) => void): HTMLElement {
  return elem(
    "div",
    { class: "home-page" },
    logoMark(40),
    elem("h2", { text: "New tab" }),
    elem("p", { class: "dim", text: "What do you want to open?" }),
    elem(
      "div",
      { class: "home-grid" },
      ...homeChoices.map((choice) =>
        elem(
          "button",
          { class: "home-card", onClick: () => onPick(choice.id) },
          icon(choice.icon, 26),
          elem("b", { text: choice.name }),
          elem("span", { class: "dim", text: choice.description }),
        ),
      ),
    ),
  );
}
