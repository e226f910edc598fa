// The bar above the chart: symbol, timeframe, chart type, footprint row size, venue scope and the
// studies of the active chart tab, with the live price and the stale-stream chip on its right.
import "./topbar.css";
import type { Invoke } from "../transport/api";
import { contextMenu, popover, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { tfLabel } from "../shell/format";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import { openScopePopover, scopeLabel } from "./scope";
import { symbolDisplayName } from "../shell/symbols";
import { invalidTimeframeText, offeredTimeframes, parseTimeframe } from "./timeframe";
import { isChartTab, type Tab } from "../shell/ui_state";

export interface TopBarCallbacks {
  tf: (minutes: number) => void;
  mode: () => void;
  fp: () => void;
  mask: () => void;
  alert: () => void;
  savedWorkspaces: () => void;
  settings: () => void;
}

export interface TopBarDeps {
  invoke: Invoke;
  activeTab: () => Tab;
  saveSoon: () => void;
}

export const chartTypes: ReadonlyArray<[id: string, label: string, iconName: string]> = [
  ["candles", "OHLC candles", "ctype_candles"],
  ["line", "Line chart", "ctype_line"],
  ["tpo", "TPO / market profile", "tpo"],
  ["footprint", "Footprint cluster", "ctype_fp"],
];

const rowSizes = [0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
const staleTip = "A venue's stream is stale — cumulative values for the gap may be incomplete";
const focusDelayMs = 30;
const badToastMs = 3000;

const rowSizeLabel = (size: number) => (size === 0 ? "Auto" : `${size} ${size === 1 ? "tick" : "ticks"}`);
const rule = () => elem("span", { class: "tb-rule" });

export class TopBar {
  private price = elem("span", { class: "tb-price mono" });
  private stale = elem("span", { class: "chip tb-stale", text: "STALE", title: staleTip });
  // tick sizes by symbol, for the row-size note
  private ticks = new Map<string, number>();

  constructor(
    private root: HTMLElement,
    private callbacks: TopBarCallbacks,
    private deps: TopBarDeps,
  ) {
    this.stale.hidden = true;
    shellHooks.refreshTopbar = () => this.render();
  }

  render(): void {
    const tab = this.deps.activeTab();
    if (!isChartTab(tab)) {
      this.root.replaceChildren();
      return;
    }
    const mode = String(tab.mode ?? "candles");
    const mask = Number(tab.mask ?? 65535);
    const name = symbolDisplayName(tab.symbol);
    const type = chartTypes.find(([id]) => id === mode) ?? chartTypes[0];
    this.root.replaceChildren(
      elem("button", { class: "tb-symbol", title: "Search markets", onClick: () => shellHooks.openMarkets?.() },
        icon("search", 14), elem("b", { text: tab.symbol }), elem("span", { class: "tb-caption dim", text: name ? `${name} · perp` : "perp" })),
      rule(),
      elem("button", { class: "tb-tf", onClick: (event: MouseEvent) => this.openTimeframes(event.currentTarget as HTMLElement) },
        elem("span", { text: tfLabel(Number(tab.tfMin)) }), icon("down", 12)),
      rule(),
      elem("button", { class: "tb-type", title: "Chart type", onClick: (event: MouseEvent) => this.openTypes(event.currentTarget as HTMLElement) },
        icon(type[2], 16), icon("down", 12)),
      ...(mode === "footprint" ? this.rowSize(tab) : []),
      rule(),
      elem("button", {
        title: "Exchange / market scope for footprint, profile, CVD, delta, bubbles",
        onClick: (event: MouseEvent) => this.openScope(event),
      }, icon("layers", 14), elem("span", { class: "tb-scope", text: scopeLabel(mask) })),
      rule(),
      elem("button", { title: "Indicators, panes, overlays and panels", onClick: () => shellHooks.openIndicators?.() }, icon("func", 14), elem("span", { text: "Indicators" })),
      elem("span", { class: "sp" }),
      this.stale,
      this.price,
      elem("button", { title: "Add widget (watchlist, tape, market data, panes)", onClick: (event: MouseEvent) => shellHooks.addWidgetMenu?.(event) }, icon("plus", 14)),
      elem("button", { title: "Create an alert", onClick: () => this.callbacks.alert() }, icon("bell", 14), elem("span", { text: "Alert" })),
      elem("button", { title: "Saved workspaces", onClick: () => this.callbacks.savedWorkspaces() }, icon("save", 16)),
      elem("button", { title: "Settings", onClick: () => this.callbacks.settings() }, icon("settings", 16)),
      elem("button", { title: "Appearance", onClick: () => shellHooks.openAppearance?.() }, icon("palette", 16)),
    );
  }

  setPrice(price: number, decimals: number): void {
    this.price.textContent = Number.isFinite(price) && price > 0 ? price.toFixed(decimals) : "";
  }

  setStale(stale: boolean, tip: string): void {
    this.stale.hidden = !stale;
    this.stale.title = stale && tip ? tip : staleTip;
  }

  private rowSize(tab: Tab): HTMLElement[] {
    const size = Number(tab.groupMult ?? 0);
    const note = elem("span", { class: "dim tb-note" });
    const writeNote = (tick: number | undefined) => {
      if (tick === undefined) return;
      note.textContent = size > 0 ? `= ${Number((tick * size).toPrecision(4))}` : `tick ${tick}`;
    };
    const known = this.ticks.get(tab.symbol);
    if (known !== undefined) writeNote(known);
    else {
      this.deps.invoke("symbol_meta", { symbol: tab.symbol }).then((meta) => {
        const tick = meta?.tick_size;
        if (tick === undefined || !(tick > 0)) return;
        this.ticks.set(tab.symbol, tick);
        writeNote(tick);
      }, () => {});
    }
    const select = elem("select", {
      class: "tb-rows",
      title: "Footprint row size: how many price ticks are merged into one row. Auto picks a readable size for the zoom level.",
      onChange: () => {
        tab.groupMult = Number(select.value);
        this.deps.saveSoon();
        this.callbacks.fp();
        this.render();
      },
    }, ...rowSizes.map((value) => elem("option", { value, text: rowSizeLabel(value) })));
    select.value = String(size);
    return [rule(), elem("span", { class: "dim", title: "Footprint row size", text: "Rows" }), select, note];
  }

  private openTimeframes(anchor: HTMLElement): void {
    const tab = this.deps.activeTab();
    const box = anchor.getBoundingClientRect();
    const field = elem("input", { type: "text", class: "tb-tf-field", placeholder: "custom: 45s, 7, 90, 2h, 3d…" });
    let close = () => {};
    const choose = (minutes: number) => {
      close();
      this.callbacks.tf(minutes);
    };
    const applyTyped = () => {
      const minutes = parseTimeframe(field.value);
      if (minutes === undefined) {
        field.classList.add("bad");
        toast(invalidTimeframeText, badToastMs);
      } else choose(minutes);
    };
    field.addEventListener("input", () => field.classList.remove("bad"));
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") applyTyped();
    });
    const current = Number(tab.tfMin);
    const menu = elem(
      "div",
      { class: "tb-tf-menu" },
      ...offeredTimeframes.map(([minutes, label]) =>
        elem("div", { class: "mitem", onClick: () => choose(minutes) },
          elem("span", { class: "tb-check" }, Math.abs(minutes - current) < 1e-9 ? icon("check", 12) : null), elem("span", { text: label }))),
      elem("div", { class: "row tb-tf-custom" }, field, elem("button", { text: "Set", title: "Use this timeframe", onClick: applyTyped })),
    );
    close = popover({ x: box.left, y: box.bottom + 6 }, menu);
    setTimeout(() => field.focus(), focusDelayMs);
  }

  private openTypes(anchor: HTMLElement): void {
    const tab = this.deps.activeTab();
    const box = anchor.getBoundingClientRect();
    contextMenu(box.left, box.bottom + 6, chartTypes.map(([id, label, iconName]) => ({
      label: `${id === tab.mode ? "✓ " : ""}${label}`,
      icon: iconName,
      fn: () => {
        tab.mode = id;
        this.deps.saveSoon();
        this.callbacks.mode();
      },
    })));
  }

  private openScope(event: MouseEvent): void {
    const tab = this.deps.activeTab();
    openScopePopover({ x: event.clientX - 10, y: event.clientY + 14 }, () => Number(tab.mask ?? 65535), (mask) => {
      tab.mask = mask;
      this.deps.saveSoon();
      this.callbacks.mask();
      this.render();
    });
  }
}
