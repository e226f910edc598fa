// The selected indicator: its lines drawn wider, the floating toolbar that restyles it, and for an
// anchored VWAP the handle that drags its anchor.
import { elem } from "../shell/elem";
import { colorSwatch } from "../shell/forms";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import { pickBar, type PickerView } from "./bar_picker";
import { FloatingToolbar } from "./float_toolbar";
import type { IndicatorLines } from "./indicator_lines";
import { anchorTimeOf, indicatorsOf, text, type Indicator } from "./indicators";

// what anchoring a VWAP at a picked bar needs: the view selects through its own selection
export interface AnchorHost extends PickerView {
  rebuildIndicators(): void;
  saveSoon(): void;
  selectIndicator(id: string | null, x?: number, y?: number): void;
}

export interface SelectionHost extends AnchorHost {
  readonly tab: Record<string, unknown>;
  readonly candles: ReadonlyArray<{ time: number }>;
  readonly lines: IndicatorLines;
  plotSize(): { w: number; h: number };
  logicalOf(tMs: number): number;
  xOfBar(index: number): number | null;
  renderIndLegend(): void;
  removeIndicator(id: string): void;
}

const widths = [1, 2, 3, 4];
const handlePx = 14;

export class IndicatorSelection {
  selInd: string | null = null;
  readonly indBar: FloatingToolbar;
  vwapHandle: HTMLElement | null = null;
  private handleFrame = 0;

  constructor(readonly host: SelectionHost) {
    this.indBar = new FloatingToolbar(host.wrapper, () => host.plotSize().w);
  }

  private find(id: string | null): Indicator | undefined {
    return id === null ? undefined : indicatorsOf(this.host.tab).find((ind) => ind.id === id);
  }

  selectIndicator(id: string | null): void {
    const host = this.host;
    if (this.selInd !== null) host.lines.setSelected(this.selInd, false);
    this.indBar.hide();
    this.removeHandle();
    const ind = this.find(id);
    this.selInd = ind ? ind.id : null;
    host.renderIndLegend();
    if (!ind) return;
    host.lines.setSelected(ind.id, true);
    this.fillToolbar(ind);
    this.indBar.show();
    if (ind.type === "vwap" && text(ind, "mode") === "anchored") this.makeVwapHandle(ind);
  }

  private fillToolbar(ind: Indicator): void {
    const host = this.host;
    const changed = () => {
      host.saveSoon();
      host.rebuildIndicators();
      this.selectIndicator(ind.id);
    };
    const button = (title: string, iconName: string, fn: () => void) =>
      elem("button", { class: "tbbtn", title, onClick: fn }, icon(iconName, 15));
    const width = elem("select", { class: "tbsel", title: "Line width", onChange: () => {
      ind.width = Number(width.value);
      changed();
    } }, ...widths.map((w) => elem("option", { value: String(w), text: `${w}px` })));
    width.value = String(Math.max(1, Number(ind.width) || 1));
    const parts: HTMLElement[] = [
      this.indBar.grip(),
      elem("span", { class: "tbtype", text: ind.type.toUpperCase() }),
      colorSwatch(ind.color ?? "#f0b90b", (value) => {
        ind.color = value;
        changed();
      }, { title: "Colour and opacity" }),
      width,
    ];
    if (ind.type === "vwap") {
      const anchored = text(ind, "mode") === "anchored";
      parts.push(button(anchored ? "Pick a new anchor bar" : "Anchor to a bar", "avwap", () => {
        this.selectIndicator(null);
        pickAnchor(host, ind);
      }));
    }
    parts.push(elem("span", { class: "tbsep" }), button("Hide", "eyeoff", () => {
      ind.visible = false;
      this.selectIndicator(null);
      host.rebuildIndicators();
      host.saveSoon();
    }));
    if (shellHooks.indSettings) parts.push(button("Settings", "settings", () => shellHooks.indSettings?.(host as never, ind)));
    parts.push(
      button("Delete", "trash", () => {
        this.selectIndicator(null);
        host.removeIndicator(ind.id);
      }),
      button("Close", "close", () => this.selectIndicator(null)),
    );
    this.indBar.inner.replaceChildren(...parts);
  }

  // re-placed when the chart resizes or its range moves
  replace(): void {
    this.indBar.place();
    this.placeHandle();
  }

  makeVwapHandle(ind: Indicator): void {
    this.removeHandle();
    const handle = elem("div", { class: "vwap-handle", title: "Drag to move the VWAP anchor", "data-ind": ind.id });
    this.vwapHandle = handle;
    this.host.wrapper.append(handle);
    handle.addEventListener("pointerdown", (event) => this.dragHandle(event, ind));
    for (const type of ["mousedown", "touchstart"]) handle.addEventListener(type, (event) => event.stopPropagation());
    this.placeHandle();
  }

  private handleBar(ind: Indicator): number {
    const n = this.host.candles.length;
    const anchor = anchorTimeOf(ind);
    const at = anchor === null ? n - 100 : Math.floor(this.host.logicalOf(anchor));
    return Math.max(0, Math.min(n - 1, at));
  }

  placeHandle(): void {
    const handle = this.vwapHandle;
    const ind = this.find(handle?.dataset.ind ?? null);
    if (!handle || !ind) return;
    const index = this.handleBar(ind);
    const x = this.host.xOfBar(index);
    const y = this.host.lines.yAt(ind.id, index);
    handle.hidden = x === null || y === null;
    if (x === null || y === null) return;
    handle.style.left = `${x - handlePx / 2}px`;
    handle.style.top = `${y - handlePx / 2}px`;
  }

  private dragHandle(event: PointerEvent, ind: Indicator): void {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture(event.pointerId);
    const move = (e: PointerEvent) => {
      const x = e.clientX - this.host.chartEl.getBoundingClientRect().left;
      (ind.p ??= {}).anchorTime = this.host.barStart(this.host.xToTime(x));
      if (this.handleFrame) return;
      this.handleFrame = requestAnimationFrame(() => {
        this.handleFrame = 0;
        this.host.rebuildIndicators();
        this.host.renderIndLegend();
        this.placeHandle();
      });
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      this.host.saveSoon();
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
  }

  private removeHandle(): void {
    cancelAnimationFrame(this.handleFrame);
    this.handleFrame = 0;
    this.vwapHandle?.remove();
    this.vwapHandle = null;
  }

  destroy(): void {
    this.removeHandle();
    this.indBar.destroy();
  }
}

// Anchors a VWAP at the bar picked next: it becomes an anchored one and is selected at the pointer.
export function pickAnchor(host: AnchorHost, ind: Indicator): () => void {
  return pickBar(host, (barTime, x, y) => {
    ind.p = { ...(ind.p ?? {}), mode: "anchored", anchorTime: barTime };
    host.rebuildIndicators();
    host.saveSoon();
    shellHooks.refreshTopbar?.();
    host.selectIndicator(ind.id, x, y);
  });
}

