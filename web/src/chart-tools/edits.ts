// Edits of one drawing or of the order of the list, apart from the layer so that they are tested alone.
import { newId } from "../shell/timing";
import type { Drawing } from "./drawing";

const duplicateBars = 3;

export function duplicateOf(d: Drawing, tfMs: number): Drawing {
  const copy = structuredClone(d);
  copy.id = newId("d");
  copy.pts = copy.pts.map((pt) => ({ t: pt.t + duplicateBars * tfMs, p: pt.p }));
  return copy;
}

export type OrderMove = "front" | "forward" | "backward" | "back";

export const orderMoves: { move: OrderMove; label: string }[] = [
  { move: "front", label: "Bring to front" },
  { move: "forward", label: "Bring forward" },
  { move: "backward", label: "Send backward" },
  { move: "back", label: "Send to back" },
];

// Later in the list is drawn on top and hit first.
export function reorder(list: unknown[], id: string, move: OrderMove): void {
  const at = list.findIndex((d) => (d as { id?: unknown }).id === id);
  if (at < 0) return;
  const [d] = list.splice(at, 1);
  const to = { front: list.length, forward: at + 1, backward: Math.max(0, at - 1), back: 0 }[move];
  list.splice(Math.min(to, list.length), 0, d);
}

// The direction flag flips and the first two points change places, so the levels run the other way.
export function reverseFib(d: Drawing): void {
  d.reversed = !d.reversed;
  [d.pts[0], d.pts[1]] = [d.pts[1], d.pts[0]];
}
