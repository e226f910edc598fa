// A canvas context for the drawing tests: every call is accepted, the texts and filled boxes are recorded.
export function canvasProbe() {
  const texts: { text: string; x: number; y: number }[] = [];
  const boxes: { x: number; y: number; w: number; h: number; color: string }[] = [];
  let calls = 0;
  const state: Record<string | symbol, unknown> = { fillStyle: "", strokeStyle: "", font: "", lineWidth: 1 };
  const ctx = new Proxy(state, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === "fillText") return (text: string, x: number, y: number) => void texts.push({ text, x, y });
      if (key === "fillRect") return (x: number, y: number, w: number, h: number) => void boxes.push({ x, y, w, h, color: String(target.fillStyle) });
      if (key === "measureText") return (text: string) => ({ width: text.length * 6 });
      if (key === "getLineDash") return () => [];
      return () => void calls++;
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, texts, boxes, calls: () => calls + texts.length + boxes.length };
}
