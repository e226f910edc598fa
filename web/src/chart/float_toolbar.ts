// The floating toolbar frame over the chart: a row of controls with a grip to move it and a handle on its
// left edge to resize it. Its place is kept per layout (desktop or phone) in local storage, measured from
// the plot's right edge, and always clamped inside the plot.
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";

export interface ToolbarGeom {
  right: number;
  top: number;
  // chosen width, 0 for the natural width
  w: number;
}

const fallback = (): ToolbarGeom => ({ right: 8, top: 8, w: 0 });
const edgePx = 4;
const minWidth = 120;
const noPlotMargin = 80;

export const geometryKey = (mobile: boolean) => `ks:tbgeom:${mobile ? "phone" : "desk"}`;
const isMobile = () => document.body.classList.contains("mobile");

export function loadGeometry(storage: Pick<Storage, "getItem">, mobile: boolean): ToolbarGeom {
  try {
    const value = JSON.parse(storage.getItem(geometryKey(mobile)) ?? "null") as Partial<ToolbarGeom> | null;
    if (!value || typeof value.right !== "number" || typeof value.top !== "number") return fallback();
    return { right: value.right, top: value.top, w: typeof value.w === "number" ? value.w : 0 };
  } catch {
    return fallback();
  }
}

function storeGeometry(geom: ToolbarGeom): void {
  try {
    localStorage.setItem(geometryKey(isMobile()), JSON.stringify(geom));
  } catch {
    // the place is only a comfort
  }
}

export interface Frame {
  plotW: number;
  wrapW: number;
  wrapH: number;
  barW: number;
  barH: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

// The CSS right, top and width of the toolbar for a stored geometry in a frame.
export function placement(geom: ToolbarGeom, frame: Frame): { right: number; top: number; width: number | null } {
  const plot = frame.plotW > 0 ? frame.plotW : frame.wrapW - noPlotMargin;
  const axis = Math.max(0, frame.wrapW - plot);
  const maxWidth = Math.max(minWidth, plot - 8);
  const width = geom.w > 0 ? Math.min(geom.w, maxWidth) : null;
  const barW = width ?? frame.barW;
  return {
    right: axis + clamp(geom.right, edgePx, plot - barW - edgePx),
    top: clamp(geom.top, edgePx, frame.wrapH - frame.barH - edgePx),
    width,
  };
}

export class FloatingToolbar {
  readonly inner = elem("div", { class: "tbinner" });
  private readonly resizer = elem("div", { class: "tbresize", title: "Drag to resize" });
  readonly el = elem("div", { class: "dtoolbar" }, this.resizer, this.inner);
  private geom = fallback();
  private dragging = false;

  constructor(private wrapper: HTMLElement, private plotWidth: () => number) {
    this.el.hidden = true;
    for (const type of ["pointerdown", "mousedown", "touchstart", "touchmove", "touchend", "dblclick"]) {
      this.el.addEventListener(type, (event) => event.stopPropagation());
    }
    this.resizer.addEventListener("pointerdown", this.resizeStart);
    wrapper.append(this.el);
  }

  get shown(): boolean {
    return !this.el.hidden;
  }

  grip(): HTMLElement {
    const grip = elem("span", { class: "tbgrip", title: "Drag to move" }, icon("more", 14));
    grip.addEventListener("pointerdown", this.moveStart);
    return grip;
  }

  show(): void {
    if (!this.dragging) this.geom = loadGeometry(localStorage, isMobile());
    this.el.hidden = false;
    this.place();
  }

  hide(): void {
    this.el.hidden = true;
  }

  private frame(): Frame {
    return {
      plotW: this.plotWidth(), wrapW: this.wrapper.clientWidth, wrapH: this.wrapper.clientHeight,
      barW: this.el.offsetWidth, barH: this.el.offsetHeight,
    };
  }

  place(geom = this.geom): void {
    if (this.el.hidden) return;
    const first = placement(geom, this.frame());
    this.el.style.width = first.width === null ? "" : `${first.width}px`;
    // the natural width is known only once the width is applied
    const { right, top } = placement(geom, this.frame());
    this.el.style.right = `${right}px`;
    this.el.style.top = `${top}px`;
  }

  private drag(event: PointerEvent, target: HTMLElement, move: (dx: number, dy: number) => void, end: () => void): void {
    event.preventDefault();
    event.stopPropagation();
    const x0 = event.clientX;
    const y0 = event.clientY;
    this.dragging = true;
    target.setPointerCapture(event.pointerId);
    const onMove = (e: PointerEvent) => move(e.clientX - x0, e.clientY - y0);
    const onEnd = () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerup", onEnd);
      target.removeEventListener("pointercancel", onEnd);
      this.dragging = false;
      end();
    };
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerup", onEnd);
    target.addEventListener("pointercancel", onEnd);
  }

  private moveStart = (event: PointerEvent) => {
    const start = { ...this.geom };
    const axis = Math.max(0, this.wrapper.clientWidth - (this.plotWidth() || this.wrapper.clientWidth - noPlotMargin));
    this.drag(event, event.currentTarget as HTMLElement, (dx, dy) => {
      this.geom = { ...start, right: start.right - dx, top: start.top + dy };
      this.place();
    }, () => {
      // what is stored is the place actually shown
      this.geom = { ...this.geom, right: parseFloat(this.el.style.right) - axis, top: parseFloat(this.el.style.top) };
      storeGeometry(this.geom);
    });
  };

  private resizeStart = (event: PointerEvent) => {
    const startWidth = this.el.offsetWidth;
    this.drag(event, this.resizer, (dx) => {
      this.geom = { ...this.geom, w: clamp(startWidth - dx, minWidth, Math.max(140, this.plotWidth() - 8)) };
      this.place();
    }, () => storeGeometry(this.geom));
  };

  destroy(): void {
    this.el.remove();
  }
}
