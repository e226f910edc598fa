// The floating toolbar of the selected drawing, in the shared toolbar frame: colour, width, style, the
// trend line's extensions, hide, lock, order, all settings, delete and close. Every change is saved, goes
// into the undo history and is redrawn.
import { FloatingToolbar } from "../chart/float_toolbar";
import type { ChartSurface } from "../chart/surface";
import { contextMenu } from "../shell/boxes";
import { colorWithOpacity, parseColor } from "../shell/color";
import { elem } from "../shell/elem";
import { colorSwatch } from "../shell/forms";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import type { Drawing } from "./drawing";
import { orderMoves, reorder } from "./edits";

export interface ToolbarHost {
  readonly chart: ChartSurface;
  readonly list: unknown[];
  readonly selected: string | null;
  readonly creating: Drawing | null;
  readonly dragging: { id: string; moved: boolean } | null;
  find(id: string | null): Drawing | undefined;
  select(id: string | null): void;
  remove(id: string): void;
  edited(): void;
}

const widths = [1, 1.5, 2, 3, 4];
const styles = ["Solid", "Dashed", "Dotted"];
const orderMenuDropPx = 10;

const keyOf = (d: Drawing) => JSON.stringify([d.id, d.color, d.width, d.style, d.locked, d.extL, d.extR]);

export class DrawingToolbar {
  readonly frame: FloatingToolbar;
  private built = "";

  constructor(private host: ToolbarHost) {
    this.frame = new FloatingToolbar(host.chart.wrapper, () => host.chart.main.plotSize().w);
    this.frame.el.classList.add("drawbar");
  }

  sync(): void {
    const host = this.host;
    const d = host.find(host.selected);
    if (!d || d.hidden) {
      this.built = "";
      this.frame.hide();
      return;
    }
    if (host.creating) return;
    if (host.dragging?.id === d.id && host.dragging.moved) {
      this.frame.hide();
      return;
    }
    if (keyOf(d) !== this.built) this.build(d);
    if (!this.frame.shown) this.frame.show();
  }

  private changed(d: Drawing): void {
    this.host.edited();
    this.build(d);
  }

  private build(d: Drawing): void {
    this.built = keyOf(d);
    const host = this.host;
    const button = (title: string, name: string, fn: (event: MouseEvent) => void, on = false) =>
      elem("button", { class: on ? "tbbtn on" : "tbbtn", title, "aria-pressed": on ? "true" : "false", onClick: fn }, icon(name, 15));
    const select = (title: string, options: [string, string][], value: string, set: (value: string) => void) => {
      const box = elem("select", { class: "tbsel", title, onChange: () => set(box.value) },
        ...options.map(([v, label]) => elem("option", { value: v, text: label })));
      box.value = value;
      return box;
    };
    const parts: HTMLElement[] = [
      this.frame.grip(),
      colorSwatch(colorWithOpacity(d.color, d.opacity), (value) => {
        const { hex, a } = parseColor(value);
        d.color = hex;
        d.opacity = a;
        this.changed(d);
      }, { title: "Colour and opacity" }),
      select("Line width", widths.map((w) => [String(w), `${w}px`]), String(d.width), (v) => {
        d.width = Number(v);
        this.changed(d);
      }),
      select("Line style", styles.map((label, i) => [String(i), label]), String(d.style), (v) => {
        d.style = Number(v);
        this.changed(d);
      }),
    ];
    if (d.type === "trend") {
      parts.push(
        button("Extend left", "chevL", () => {
          d.extL = !d.extL;
          this.changed(d);
        }, d.extL === true),
        button("Extend right", "chevR", () => {
          d.extR = !d.extR;
          this.changed(d);
        }, d.extR === true),
      );
    }
    parts.push(
      elem("span", { class: "tbsep" }),
      button("Hide (use the eye in the left rail to show all again)", "eyeoff", () => {
        d.hidden = true;
        host.select(null);
        host.edited();
      }),
      button(d.locked ? "Unlock" : "Lock", d.locked ? "lock" : "unlock", () => {
        d.locked = !d.locked;
        this.changed(d);
      }),
      button("Order", "layers", (event) => {
        contextMenu(event.clientX, event.clientY + orderMenuDropPx, orderMoves.map(({ move, label }) => ({
          label,
          fn: () => {
            reorder(host.list, d.id, move);
            this.changed(d);
          },
        })));
      }),
      button("All settings", "settings", () => shellHooks.drawingStyle?.(host.chart, d)),
      button("Delete", "trash", () => host.remove(d.id)),
      button("Close toolbar", "close", () => host.select(null)),
    );
    this.frame.inner.replaceChildren(...parts);
    this.frame.place();
  }

  destroy(): void {
    this.frame.destroy();
  }
}
