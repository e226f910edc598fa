// Rows the main chart's legend shows for the volume histogram and the CVD lines drawn on the price chart.
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";

export interface LegendButton {
  title: string;
  icon: string;
  fn: (event: MouseEvent) => void;
  // a button whose owner is not built yet stays hidden
  hidden?: boolean;
}

// The name of a row whose values come from other markets than the footprint's says which (`source`).
export const namedWithSource = (name: string, source = "") => (source ? `${name} · ${source}` : name);

// The name takes the dot's colour unless given its own.
export function legendRow(name: string, color: string, value: HTMLElement, buttons: LegendButton[], off = false,
  { source = "", nameColor = color }: { source?: string; nameColor?: string } = {}): HTMLElement {
  return elem("div", { class: off ? "lrow off" : "lrow", "data-name": name },
    elem("span", { class: "ldot", style: { background: color } }),
    elem("span", { class: "lname", text: namedWithSource(name, source), style: { color: nameColor } }),
    value,
    ...buttons.map((b) => {
      const el = elem("button", { class: "lbtn", title: b.title, onClick: (event: MouseEvent) => {
        event.stopPropagation();
        b.fn(event);
      } }, icon(b.icon, 12));
      el.hidden = b.hidden === true;
      return el;
    }));
}

