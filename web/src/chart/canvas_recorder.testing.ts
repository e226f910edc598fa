// A canvas context for the studies' tests that records what reaches it: each fill with its colour and the
// rectangles or circles of its path, every filled rectangle and every text.
export interface RecordedFill {
  color: string;
  rects: Array<[number, number, number, number]>;
  arcs: Array<[number, number, number]>;
}

export function studyCanvas() {
  const fills: RecordedFill[] = [];
  const boxes: Array<{ color: string; rect: [number, number, number, number] }> = [];
  const texts: Array<{ text: string; x: number; y: number; color: string }> = [];
  let path: RecordedFill = { color: "", rects: [], arcs: [] };
  const ctx = {
    font: "", fillStyle: "", strokeStyle: "", lineWidth: 1, textAlign: "left", textBaseline: "alphabetic", globalAlpha: 1,
    save: () => {},
    restore: () => {},
    beginPath: () => void (path = { color: "", rects: [], arcs: [] }),
    rect: (x: number, y: number, w: number, h: number) => void path.rects.push([x, y, w, h]),
    arc: (x: number, y: number, r: number) => void path.arcs.push([x, y, r]),
    moveTo: () => {},
    lineTo: () => {},
    closePath: () => {},
    stroke: () => {},
    strokeRect: () => {},
    setLineDash: () => {},
    fill() {
      fills.push({ ...path, color: String(this.fillStyle) });
    },
    fillRect(x: number, y: number, w: number, h: number) {
      boxes.push({ color: String(this.fillStyle), rect: [x, y, w, h] });
    },
    fillText(text: string, x: number, y: number) {
      texts.push({ text, x, y, color: String(this.fillStyle) });
    },
    measureText: (text: string) => ({ width: text.length * 6 }),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, fills, boxes, texts };
}
