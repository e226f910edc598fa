// Check boxes over the venues and markets of a source mask, where a change that would leave nothing
// selected is refused and the box ticked again.
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { venueNames } from "../transport/venues";

const venueBits = (index: number) => 3 << (2 * index);

function check(label: string, checked: boolean, onChange: (box: HTMLInputElement) => void, master = false): { el: HTMLElement; box: HTMLInputElement } {
  const box: HTMLInputElement = elem("input", { type: "checkbox", checked, onChange: () => onChange(box) });
  return { el: elem("label", { class: master ? "dp-check master" : "dp-check" }, box, elem("span", { text: label })), box };
}

// one box per venue for both of its markets, on the `venues` option of a pane
export function venueChecks(options: Record<string, unknown>, onChange: () => void, defaultMask: number): HTMLElement {
  const mask = () => (typeof options.venues === "number" ? options.venues : defaultMask);
  return elem("div", { class: "dp-cols" }, ...venueNames.map((name, i) => check(name, (mask() & venueBits(i)) === venueBits(i), (box) => {
    const next = box.checked ? mask() | venueBits(i) : mask() & ~venueBits(i);
    if (next === 0) {
      box.checked = true;
      toast("Keep at least one venue");
      return;
    }
    options.venues = next;
    onChange();
  }).el));
}

// Two columns, spot and futures, each with a master box over every venue's bit of that market.
export function marketChecks(get: () => number, set: (mask: number) => void): HTMLElement {
  const column = (title: string, bitOf: (venue: number) => number) => {
    const all = venueNames.reduce((m, _, i) => m | (1 << bitOf(i)), 0);
    const apply = (next: number, box: HTMLInputElement) => {
      if (next === 0) {
        box.checked = true;
        toast("Keep at least one market");
        return;
      }
      set(next);
    };
    const master = check(title, (get() & all) === all, (box) => apply(box.checked ? get() | all : get() & ~all, box), true);
    master.box.indeterminate = (get() & all) !== 0 && (get() & all) !== all;
    return elem("div", { class: "dp-sec" }, master.el, ...venueNames.map((name, i) => {
      const bit = 1 << bitOf(i);
      return check(name, (get() & bit) !== 0, (box) => apply(box.checked ? get() | bit : get() & ~bit, box)).el;
    }));
  };
  return elem("div", { class: "dp-cols" }, column("Spot", (i) => 2 * i + 1), column("Futures", (i) => 2 * i));
}
