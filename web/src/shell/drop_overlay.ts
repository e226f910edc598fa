// What a drag shows over the page: the edge glyphs of the workspace, the five zones of the group under the
// pointer, and a preview of where the panel would land.
import { elem } from "./elem";
import type { Edge, Zone } from "./layout";

export interface DropView {
  edge?: Edge;
  zone?: Zone;
  rect?: DOMRect; // the target group's box
}

const edges: Edge[] = ["left", "right", "top", "bottom"];
const zones: Zone[] = ["center", "left", "right", "top", "bottom"];
const edgeHotPx = 46;
const edgeGlyphPx = 28;
const zoneGlyphPx = 36;
const zoneOffsetPx = 42;
const edgePreviewShare = 0.3;

const offsets: Record<Zone, [number, number]> = { center: [0, 0], left: [-1, 0], right: [1, 0], top: [0, -1], bottom: [0, 1] };

function box(left: number, top: number, width: number, height: number): Partial<CSSStyleDeclaration> {
  return { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` };
}

function glyph(zone: Zone, size: number, centre: [number, number], hot: boolean, extra = ""): HTMLElement {
  return elem(
    "div",
    { class: `dzone${extra}${hot ? " hot" : ""}`, style: box(centre[0] - size / 2, centre[1] - size / 2, size, size) },
    elem("div", { class: `zg zg-${zone}` }, elem("i")),
  );
}

export class DropOverlay {
  private el = elem("div", { class: "doverlay" });

  constructor() {
    document.body.append(this.el);
  }

  show(area: DOMRect, x: number, y: number, view: DropView): void {
    const middle = { x: area.left + area.width / 2, y: area.top + area.height / 2 };
    const inset = 4 + edgeGlyphPx / 2;
    const centres: Record<Edge, [number, number]> = {
      left: [area.left + inset, middle.y], right: [area.right - inset, middle.y],
      top: [middle.x, area.top + inset], bottom: [middle.x, area.bottom - inset],
    };
    const near: Record<Edge, boolean> = {
      left: x - area.left < edgeHotPx, right: area.right - x < edgeHotPx, top: y - area.top < edgeHotPx, bottom: area.bottom - y < edgeHotPx,
    };
    const parts = edges.map((edge) => glyph(edge, edgeGlyphPx, centres[edge], near[edge] || view.edge === edge, " edge"));
    if (view.edge) {
      parts.unshift(elem("div", { class: "dpreview", style: previewOf(area, view.edge, edgePreviewShare) }));
    } else if (view.rect) {
      const rect = view.rect;
      const centre = [rect.left + rect.width / 2, rect.top + rect.height / 2];
      if (view.zone) parts.unshift(elem("div", { class: "dpreview", style: view.zone === "center" ? box(rect.left, rect.top, rect.width, rect.height) : previewOf(rect, view.zone, 0.5) }));
      for (const zone of zones) {
        const [dx, dy] = offsets[zone];
        parts.push(glyph(zone, zoneGlyphPx, [centre[0] + dx * zoneOffsetPx, centre[1] + dy * zoneOffsetPx], view.zone === zone));
      }
    }
    this.el.replaceChildren(...parts);
  }

  remove(): void {
    this.el.remove();
  }
}

function previewOf(rect: DOMRect, side: Edge, share: number): Partial<CSSStyleDeclaration> {
  const w = rect.width * share;
  const h = rect.height * share;
  if (side === "left") return box(rect.left, rect.top, w, rect.height);
  if (side === "right") return box(rect.right - w, rect.top, w, rect.height);
  if (side === "top") return box(rect.left, rect.top, rect.width, h);
  return box(rect.left, rect.bottom - h, rect.width, h);
}
