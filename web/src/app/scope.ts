// The venue-and-market scope of a chart: its label and its popover of one check box per source.
import { popover } from "../shell/boxes";
import { elem } from "../shell/elem";
import { maskAll, maskPerp, maskServed, maskSpot, venueNames } from "../transport/venues";

export function scopeLabel(mask: number): string {
  if (mask === maskAll) return "All venues";
  if (mask === maskPerp) return "Perp only";
  if (mask === maskSpot) return "Spot only";
  let bits = 0;
  for (let rest = mask & maskAll; rest; rest &= rest - 1) bits++;
  return `${bits}/16 sources`;
}

// A scope without any served source would show nothing: it means every source again.
export function toggleSource(mask: number, bit: number, on: boolean): number {
  const next = on ? mask | (1 << bit) : mask & ~(1 << bit);
  return (next & maskServed) === 0 ? maskAll : next;
}

export function openScopePopover(at: { x: number; y: number }, mask: () => number, apply: (mask: number) => void): () => void {
  const body = elem("div", { class: "scope-pop" });
  const draw = () => {
    const current = mask();
    const set = (next: number) => {
      apply(next);
      draw();
    };
    // a market no stream serves gets no box: ticking it would change nothing
    const box = (bit: number) => (maskServed & (1 << bit)) === 0
      ? elem("span", { class: "dim", text: "–", title: "No trade stream for this market" })
      : elem("input", {
        type: "checkbox",
        checked: (current & (1 << bit)) !== 0,
        "data-bit": bit,
        onChange: (event: Event) => set(toggleSource(mask(), bit, (event.target as HTMLInputElement).checked)),
      });
    body.replaceChildren(
      elem("div", { class: "row" },
        elem("button", { text: "All", onClick: () => set(maskAll) }),
        elem("button", { text: "Perp only", onClick: () => set(maskPerp) }),
        elem("button", { text: "Spot only", onClick: () => set(maskSpot) })),
      elem("div", { class: "scope-grid dim" }, elem("span"), elem("span", { text: "perp" }), elem("span", { text: "spot" })),
      ...venueNames.map((venue, index) => elem("div", { class: "scope-grid" }, elem("span", { text: venue }), box(index * 2), box(index * 2 + 1))),
    );
  };
  draw();
  return popover(at, body);
}
