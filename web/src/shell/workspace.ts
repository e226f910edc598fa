// The docking workspace: tab groups in resizable splits, drag-to-dock, floating and temporary windows.
import { DropOverlay } from "./drop_overlay";
import { elem } from "./elem";
import { icon } from "./icons";
import {
  defaultLayout, dropAt, dropAtEdge, emptyGroup, groups, isTemporary, isValidLayout, normalize, place, readNode,
  strip, stripTree, type Edge, type FloatRecord, type GroupNode, type LayoutDoc, type LayoutNode, type Zone,
} from "./layout";

export interface Panel {
  id: string;
  title: string;
  icon: string;
  el: HTMLElement;
  onShow?: () => void;
  onClose?: () => void;
}

const dragStartPx = 6;
const moveStartPx = 3;
const gutterMinPx = 70;
const edgeHotPx = 46;
const zoneOffsetPx = 42;
const zoneHalfPx = 21;
const minFloatW = 240;
const minFloatH = 140;
// A tab press re-renders the strip, so the browser's own double click never reaches the new tab element.
const doubleClickMs = 500;

interface DropChoice {
  edge?: Edge;
  target?: GroupNode;
  zone?: Zone;
  rect?: DOMRect;
}

export class DockWorkspace {
  private panels = new Map<string, Panel>();
  private root: LayoutNode = emptyGroup();
  private floats: FloatRecord[] = [];
  private zTop = 10;
  private maximized = false;
  private mobile = false;
  private mobilePage: string;
  private groupEls = new Map<HTMLElement, GroupNode>();
  private lastTabClick = { id: "", at: -Infinity };
  onPage?: (id: string) => void;

  constructor(
    private host: HTMLElement,
    private onChange: () => void,
    private afterRender: () => void,
    private anchor: string | undefined = "chart",
  ) {
    this.mobilePage = anchor ?? "";
  }

  register(panel: Panel): void {
    this.panels.set(panel.id, panel);
  }

  unregister(id: string): void {
    this.panels.delete(id);
    this.stripAll(id);
    this.changed();
  }

  has(id: string): boolean {
    return groups(this.root).some((g) => g.tabs.includes(id)) || this.floats.some((f) => f.id === id);
  }

  isOpen(id: string): boolean {
    return this.has(id);
  }

  setLayout(layout: unknown, extra: string[] = []): void {
    if (isValidLayout(layout)) {
      const stored = Array.isArray(layout.floats) ? layout.floats : [];
      this.floats = stored
        .filter((f) => f && typeof f.id === "string" && this.panels.has(f.id) && !isTemporary(f.id))
        .map((f) => ({ ...f }));
      this.root = readNode(structuredClone(layout.root));
    } else {
      this.floats = [];
      this.root = defaultLayout(this.anchor);
    }
    this.zTop = Math.max(10, ...this.floats.map((f) => Number(f.z) || 0));
    stripTree(this.root, (id) => this.panels.has(id) && !this.floats.some((f) => f.id === id));
    this.root = normalize(this.root);
    if (this.anchor && !this.has(this.anchor)) this.root = place(this.root, this.anchor, this.anchor);
    for (const id of extra) if (!this.has(id)) this.root = place(this.root, id, this.anchor);
    this.render();
  }

  layout(): LayoutDoc {
    return { v: 2, root: structuredClone(this.root), floats: this.floats.filter((f) => !isTemporary(f.id)).map((f) => ({ ...f })) };
  }

  open(id: string): void {
    if (!this.panels.has(id)) return;
    const holder = groups(this.root).find((g) => g.tabs.includes(id));
    if (holder) holder.active = id;
    else if (!this.floats.some((f) => f.id === id)) this.root = place(this.root, id, this.anchor);
    this.changed();
  }

  close(id: string): void {
    if (id === this.anchor) return;
    const panel = this.panels.get(id);
    if (panel?.onClose) {
      panel.onClose();
      return;
    }
    this.stripAll(id);
    this.changed();
  }

  toggle(id: string): void {
    if (this.isOpen(id)) this.close(id);
    else this.open(id);
  }

  float(id: string, point?: { x: number; y: number }): void {
    const area = this.host.getBoundingClientRect();
    const current = this.panels.get(id)?.el.getBoundingClientRect();
    const w = Math.max(320, Math.min(current?.width || 420, area.width - 40));
    const h = Math.max(220, Math.min(current?.height || 320, area.height - 40));
    let x = point ? point.x - area.left : (current ? current.left - area.left : 80) + 24;
    let y = point ? point.y - area.top : (current ? current.top - area.top : 80) + 24;
    x = Math.max(0, Math.min(x, area.width - 120));
    y = Math.max(0, Math.min(y, area.height - 60));
    this.stripAll(id);
    this.floats.push({ id, x, y, w, h, z: ++this.zTop });
    this.changed();
  }

  pin(id: string): void {
    this.floats = this.floats.filter((f) => f.id !== id);
    this.root = place(this.root, id, this.anchor);
    this.changed();
  }

  openTemp(panel: Omit<Panel, "id"> & { id?: string }, width = 560, height = 460): () => void {
    const id = panel.id ?? `tmp:${Math.random().toString(36).slice(2, 10)}`;
    const callerClose = panel.onClose;
    const temp: Panel = {
      ...panel,
      id,
      onClose: () => {
        this.stripAll(id);
        this.panels.delete(id);
        this.changed();
        callerClose?.();
      },
    };
    this.register(temp);
    const area = this.host.getBoundingClientRect();
    const open = this.mobile ? 0 : this.floats.filter((f) => isTemporary(f.id)).length;
    this.floats.push({
      id,
      x: Math.max(8, area.width - width - 24 - 26 * open),
      y: 40 + 26 * open,
      w: Math.min(width, area.width - 16),
      h: Math.min(height, area.height - 60),
      z: ++this.zTop,
    });
    this.render();
    return () => temp.onClose?.();
  }

  setMobile(on: boolean): void {
    if (this.mobile === on) return;
    this.mobile = on;
    this.render();
  }

  showPage(id: string): void {
    if (!this.panels.has(id)) return;
    this.mobilePage = id;
    this.render();
    this.onPage?.(id);
  }

  currentPage(): string {
    return this.mobilePage;
  }

  render(): void {
    this.host.replaceChildren();
    this.groupEls.clear();
    const shown: Panel[] = [];
    if (this.mobile) {
      const page = this.panels.get(this.mobilePage) ?? (this.anchor ? this.panels.get(this.anchor) : undefined) ??
        [...this.panels.values()].find((panel) => !isTemporary(panel.id));
      if (page) {
        this.host.append(elem("div", { class: "tgroup", style: { flex: "1 1 0" } }, elem("div", { class: "dbody" }, page.el)));
        shown.push(page);
      }
    } else {
      const anchorGroup = this.anchor ? groups(this.root).find((g) => g.tabs.includes(this.anchor as string)) : undefined;
      const top = this.maximized && anchorGroup ? anchorGroup : this.root;
      if (top.t === "tabs" && top.tabs.length === 0) {
        this.host.append(elem("div", { class: "dempty", text: "Dock widgets here — drag a floating window onto this area" }));
      } else {
        this.host.append(this.renderNode(top, shown));
      }
    }
    for (const record of this.floats) {
      if (this.mobile && !isTemporary(record.id)) continue;
      const panel = this.panels.get(record.id);
      if (panel) this.host.append(this.renderFloat(panel, record));
    }
    this.afterRender();
    for (const panel of shown) panel.onShow?.();
  }

  private stripAll(id: string): void {
    this.floats = this.floats.filter((f) => f.id !== id);
    strip(this.root, id);
    this.root = normalize(this.root);
  }

  private changed(): void {
    this.render();
    this.onChange();
  }

  private renderNode(node: LayoutNode, shown: Panel[]): HTMLElement {
    if (node.t === "tabs") return this.renderGroup(node, shown);
    const box = elem("div", { class: `dsplitnode ${node.dir === "row" ? "drow" : "dcol"}`, style: { flex: `${node.w} 1 0` } });
    node.children.forEach((child, index) => {
      const childEl = this.renderNode(child, shown);
      if (index > 0) box.append(this.gutter(node, index));
      box.append(childEl);
    });
    return box;
  }

  private renderGroup(node: GroupNode, shown: Panel[]): HTMLElement {
    const tabs = node.tabs.filter((id) => this.panels.has(id));
    const strip = elem("div", { class: "dtabs" });
    for (const id of tabs) {
      const panel = this.panels.get(id) as Panel;
      const tab = elem(
        "div",
        { class: id === node.active ? "dtab active" : "dtab" },
        icon(panel.icon, 13),
        elem("span", { text: panel.title }),
        id === this.anchor
          ? null
          : elem("span", {
              class: "x", title: "Close (reopen from the side bar or + Add widget)",
              onPointerdown: (event: PointerEvent) => event.stopPropagation(),
              onClick: () => this.close(id),
            }, icon("close", 12)),
      );
      tab.addEventListener("pointerdown", (event) => this.startTabDrag(event, node, id));
      strip.append(tab);
    }
    if (this.anchor && tabs.includes(this.anchor)) {
      strip.append(
        elem("span", { class: "sp" }),
        elem("button", {
          class: "dmax", title: this.maximized ? "Restore layout" : "Maximise chart",
          onClick: () => {
            this.maximized = !this.maximized;
            this.render();
          },
        }, icon("maximize", 14)),
      );
    }
    const active = this.panels.get(node.active);
    const body = elem("div", { class: "dbody" }, active ? active.el : null);
    if (active) shown.push(active);
    const box = elem("div", { class: "tgroup", style: { flex: `${node.w} 1 0` } }, strip, body);
    this.groupEls.set(box, node);
    return box;
  }

  private gutter(node: LayoutNode & { t: "split" }, index: number): HTMLElement {
    const row = node.dir === "row";
    const gutter = elem("div", { class: "dgutter", style: { cursor: row ? "col-resize" : "row-resize" } });
    gutter.addEventListener("pointerdown", (down) => {
      down.preventDefault();
      const before = gutter.previousElementSibling as HTMLElement;
      const after = gutter.nextElementSibling as HTMLElement;
      const size = (el: HTMLElement) => (row ? el.getBoundingClientRect().width : el.getBoundingClientRect().height);
      const startBefore = size(before);
      const total = startBefore + size(after);
      const weightSum = node.children[index - 1].w + node.children[index].w;
      const origin = row ? down.clientX : down.clientY;
      const move = (event: PointerEvent) => {
        const first = Math.max(gutterMinPx, Math.min(total - gutterMinPx, startBefore + (row ? event.clientX : event.clientY) - origin));
        node.children[index - 1].w = (weightSum * first) / total;
        node.children[index].w = weightSum - node.children[index - 1].w;
        before.style.flex = `${node.children[index - 1].w} 1 0`;
        after.style.flex = `${node.children[index].w} 1 0`;
        this.afterRender();
      };
      this.trackPointer(move, () => this.onChange());
    });
    return gutter;
  }

  private trackPointer(move: (event: PointerEvent) => void, release: (event: PointerEvent) => void): void {
    const up = (event: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      release(event);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  }

  private chooseDrop(x: number, y: number): DropChoice {
    const area = this.host.getBoundingClientRect();
    const sides: Array<[Edge, number, number, number]> = [
      ["left", x - area.left, area.left + 18, area.top + area.height / 2],
      ["right", area.right - x, area.right - 18, area.top + area.height / 2],
      ["top", y - area.top, area.left + area.width / 2, area.top + 18],
      ["bottom", area.bottom - y, area.left + area.width / 2, area.bottom - 18],
    ];
    for (const [edge, distance, cx, cy] of sides) {
      if (distance >= 0 && distance < edgeHotPx && Math.abs(x - cx) < 40 && Math.abs(y - cy) < 40) return { edge };
    }
    for (const [el, node] of this.groupEls) {
      const rect = el.getBoundingClientRect();
      if (x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) continue;
      const cx = rect.left + rect.width / 2;
      const cy = rect.top + rect.height / 2;
      const zones: Array<[Zone, number, number]> = [
        ["center", cx, cy], ["left", cx - zoneOffsetPx, cy], ["right", cx + zoneOffsetPx, cy],
        ["top", cx, cy - zoneOffsetPx], ["bottom", cx, cy + zoneOffsetPx],
      ];
      let zone: Zone | undefined;
      for (const [name, zx, zy] of zones) if (Math.abs(x - zx) <= zoneHalfPx && Math.abs(y - zy) <= zoneHalfPx) zone = name;
      return { target: node, zone, rect };
    }
    return {};
  }

  private showDrop(overlay: DropOverlay | undefined, event: PointerEvent): void {
    overlay?.show(this.host.getBoundingClientRect(), event.clientX, event.clientY, this.chooseDrop(event.clientX, event.clientY));
  }

  private drop(id: string, choice: DropChoice): boolean {
    if (choice.edge) {
      this.floats = this.floats.filter((f) => f.id !== id);
      this.root = dropAtEdge(this.root, id, choice.edge);
      return true;
    }
    if (choice.target && choice.zone) {
      this.floats = this.floats.filter((f) => f.id !== id);
      this.root = dropAt(this.root, id, choice.target, choice.zone);
      return true;
    }
    return false;
  }

  private startTabDrag(down: PointerEvent, node: GroupNode, id: string): void {
    if (down.button !== 0) return;
    let dragging = false;
    let ghost: HTMLElement | undefined;
    let overlay: DropOverlay | undefined;
    const move = (event: PointerEvent) => {
      if (!dragging && Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < dragStartPx) return;
      if (!dragging) {
        dragging = true;
        document.body.classList.add("dragging-panel");
        window.getSelection()?.removeAllRanges();
        const panel = this.panels.get(id) as Panel;
        ghost = elem("div", { class: "dghost" }, icon(panel.icon, 13), elem("span", { text: panel.title }));
        document.body.append(ghost);
        overlay = new DropOverlay();
      }
      if (ghost) {
        ghost.style.left = `${event.clientX + 12}px`;
        ghost.style.top = `${event.clientY + 8}px`;
      }
      this.showDrop(overlay, event);
    };
    this.trackPointer(move, (event) => {
      ghost?.remove();
      overlay?.remove();
      document.body.classList.remove("dragging-panel");
      if (!dragging) {
        const double = this.lastTabClick.id === id && event.timeStamp - this.lastTabClick.at < doubleClickMs;
        this.lastTabClick = double ? { id: "", at: -Infinity } : { id, at: event.timeStamp };
        if (double) {
          this.float(id);
          return;
        }
        node.active = id;
        this.changed();
        return;
      }
      if (!this.drop(id, this.chooseDrop(event.clientX, event.clientY))) {
        this.float(id, { x: event.clientX - 90, y: event.clientY - 16 });
        return;
      }
      this.changed();
    });
  }

  private renderFloat(panel: Panel, record: FloatRecord): HTMLElement {
    const place = () => {
      Object.assign(win.style, {
        left: `${record.x}px`, top: `${record.y}px`, width: `${record.w}px`, height: `${record.h}px`, zIndex: String(record.z),
      });
    };
    const head = elem(
      "div",
      { class: "fhead", onDblclick: () => this.pin(panel.id) },
      icon(panel.icon, 13),
      elem("span", { text: panel.title }),
      elem("span", { class: "sp" }),
      isTemporary(panel.id) ? null : elem("button", { title: "Pin back into the layout", onClick: () => this.pin(panel.id) }, icon("pin", 13)),
      panel.id === this.anchor ? null : elem("button", { title: "Close", onClick: () => this.close(panel.id) }, icon("close", 13)),
    );
    const win = elem("div", {
      class: "fwin",
      onPointerdown: () => {
        record.z = ++this.zTop;
        win.style.zIndex = String(record.z);
      },
    }, head, elem("div", { class: "dbody" }, panel.el));
    head.addEventListener("pointerdown", (down) => {
      if (down.button !== 0 || (down.target as HTMLElement).closest("button")) return;
      const area = this.host.getBoundingClientRect();
      const start = { x: record.x, y: record.y };
      let moving = false;
      let overlay: DropOverlay | undefined;
      this.trackPointer(
        (event) => {
          const dx = event.clientX - down.clientX;
          const dy = event.clientY - down.clientY;
          if (!moving && Math.hypot(dx, dy) < moveStartPx) return;
          moving = true;
          record.x = Math.max(-record.w + 80, Math.min(area.width - 80, start.x + dx));
          record.y = Math.max(0, Math.min(area.height - 30, start.y + dy));
          place();
          if (!isTemporary(panel.id)) this.showDrop((overlay ??= new DropOverlay()), event);
        },
        (event) => {
          overlay?.remove();
          if (!moving) return;
          if (!isTemporary(panel.id) && this.drop(panel.id, this.chooseDrop(event.clientX, event.clientY))) this.render();
          this.onChange();
        },
      );
    });
    for (const side of ["n", "s", "e", "w", "ne", "nw", "se", "sw"]) {
      const handle = elem("div", { class: `fh fh-${side}` });
      handle.addEventListener("pointerdown", (down) => {
        down.preventDefault();
        down.stopPropagation();
        const start = { ...record };
        this.trackPointer(
          (event) => {
            const dx = event.clientX - down.clientX;
            const dy = event.clientY - down.clientY;
            if (side.includes("e")) record.w = Math.max(minFloatW, start.w + dx);
            if (side.includes("s")) record.h = Math.max(minFloatH, start.h + dy);
            if (side.includes("w")) {
              record.w = Math.max(minFloatW, start.w - dx);
              record.x = start.x + start.w - record.w;
            }
            if (side.includes("n")) {
              record.h = Math.max(minFloatH, start.h - dy);
              record.y = start.y + start.h - record.h;
            }
            place();
            this.afterRender();
          },
          () => this.onChange(),
        );
      });
      win.append(handle);
    }
    place();
    return win;
  }
}
