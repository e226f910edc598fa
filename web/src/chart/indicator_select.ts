// The selected indicator: its lines drawn wider, the floating toolbar that restyles it, and for an
// anchored VWAP the handle that drags its anchor.
import { elem } from "../shell/elem";
import { colorSwatch } from "../shell/forms";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import { barStart } from "./candles";
import { FloatingToolbar } from "./float_toolbar";
import type { IndicatorLines } from "./indicator_lines";
import { anchorTimeOf, indicatorsOf, text, type Indicator } from "./indicators";
import type { ChartSurface } from "./surface";

// the indicators' own commands, which the toolbar and the handle act through
export interface SelectionCommands {
  readonly lines: IndicatorLines;
  rebuild(): void;
  remove(id: string): void;
  renderLegend(): void;
  pickAnchor(ind: Indicator): () => void;
}

const widths = [1, 2, 3, 4];
const handlePx = 14;

export class IndicatorSelection {
  selInd: string | null = null;
  readonly indBar: FloatingToolbar;
  vwapHandle: HTMLElement | null = null;
  private handleFrame = 0;

  constructor(
    private readonly chart: ChartSurface,
    private readonly commands: SelectionCommands,
  ) {
    this.indBar = new FloatingToolbar(chart.wrapper, () => chart.main.plotSize().w);
  }

  private find(id: string | null): Indicator | undefined {
    return id === null ? undefined : indicatorsOf(this.chart.tab).find((ind) => ind.id === id);
  }

  selectIndicator(id: string | null): void {
    const commands = this.commands;
    if (this.selInd !== null) commands.lines.setSelected(this.selInd, false);
    this.indBar.hide();
    this.removeHandle();
    const ind = this.find(id);
    this.selInd = ind ? ind.id : null;
    commands.renderLegend();
    if (!ind) return;
    commands.lines.setSelected(ind.id, true);
    this.fillToolbar(ind);
    this.indBar.show();
    if (ind.type === "vwap" && text(ind, "mode") === "anchored") this.makeVwapHandle(ind);
  }

  private fillToolbar(ind: Indicator): void {
    const { chart, commands } = this;
    const changed = () => {
      chart.saveSoon();
      commands.rebuild();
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
        commands.pickAnchor(ind);
      }));
    }
    parts.push(elem("span", { class: "tbsep" }), button("Hide", "eyeoff", () => {
      ind.visible = false;
      this.selectIndicator(null);
      commands.rebuild();
      chart.saveSoon();
    }));
    if (shellHooks.indSettings) parts.push(button("Settings", "settings", () => shellHooks.indSettings?.(chart as never, ind)));
    parts.push(
      button("Delete", "trash", () => {
        this.selectIndicator(null);
        commands.remove(ind.id);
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
    this.chart.wrapper.append(handle);
    handle.addEventListener("pointerdown", (event) => this.dragHandle(event, ind));
    for (const type of ["mousedown", "touchstart"]) handle.addEventListener(type, (event) => event.stopPropagation());
    this.placeHandle();
  }

  private handleBar(ind: Indicator): number {
    const n = this.chart.candles.length;
    const anchor = anchorTimeOf(ind);
    const at = anchor === null ? n - 100 : Math.floor(this.chart.logicalOf(anchor));
    return Math.max(0, Math.min(n - 1, at));
  }

  placeHandle(): void {
    const handle = this.vwapHandle;
    const ind = this.find(handle?.dataset.ind ?? null);
    if (!handle || !ind) return;
    const index = this.handleBar(ind);
    const x = this.chart.xOfBar(index);
    const y = this.commands.lines.yAt(ind.id, index);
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
      const x = e.clientX - this.chart.main.el.getBoundingClientRect().left;
      (ind.p ??= {}).anchorTime = barStart(this.chart.xToTime(x), this.chart.tfMs);
      if (this.handleFrame) return;
      this.handleFrame = requestAnimationFrame(() => {
        this.handleFrame = 0;
        this.commands.rebuild();
        this.commands.renderLegend();
        this.placeHandle();
      });
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      this.chart.saveSoon();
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
