// The row controls of the older settings windows: a label at the left, the control at the right.
import { elem } from "../shell/elem";
import { colorSwatch } from "../shell/forms";
import { fallbackColor } from "../shell/color";
import { icon } from "../shell/icons";

export interface SettingsRows {
  row(label: string, control: HTMLElement, disabled?: boolean): HTMLElement;
  toggle(get: () => boolean, set: (on: boolean) => void): HTMLElement;
  num(get: () => number, set: (value: number) => void, step?: number, min?: number, max?: number): HTMLElement;
  color(get: () => string, set: (value: string) => void): HTMLElement;
  select(options: ReadonlyArray<readonly [string, string]>, get: () => string, set: (value: string) => void): HTMLElement;
  text(get: () => string, set: (value: string) => void): HTMLElement;
}

// rounded so that steps of 0.1 do not pile up binary fractions
const clamp = (value: number, min: number, max: number) => Number(Math.min(max, Math.max(min, value)).toFixed(10));

export function settingsRows(onChange: () => void): SettingsRows {
  return {
    row: (label, control, disabled = false) =>
      elem("div", { class: disabled ? "dp-row dis" : "dp-row" }, elem("span", { text: label }), control),
    toggle: (get, set) => {
      const sw = elem("button", {
        class: get() ? "sw on" : "sw",
        onClick: () => {
          set(!get());
          sw.classList.toggle("on", get());
          onChange();
        },
      });
      return sw;
    },
    num: (get, set, step = 1, min = 0, max = 999) => {
      const box = elem("input", { type: "number", value: String(get()), step: String(step), min, max });
      const put = (value: number) => {
        set(clamp(value, min, max));
        box.value = String(get());
        onChange();
      };
      box.addEventListener("change", () => {
        const typed = parseFloat(box.value);
        if (Number.isFinite(typed)) put(typed);
        else box.value = String(get());
      });
      return elem("span", { class: "dp-step" },
        elem("button", { title: "Less", onClick: () => put(get() - step) }, icon("minus", 14)),
        box,
        elem("button", { title: "More", onClick: () => put(get() + step) }, icon("plus", 14)));
    },
    color: (get, set) => colorSwatch(get() || fallbackColor, (value) => {
      set(value);
      onChange();
    }),
    select: (options, get, set) => {
      const select = elem("select", {
        onChange: () => {
          set(select.value);
          onChange();
        },
      }, ...options.map(([value, label]) => elem("option", { value, text: label, selected: value === get() })));
      return select;
    },
    text: (get, set) => {
      const box = elem("input", {
        type: "text", value: get(),
        onChange: () => {
          set(box.value);
          onChange();
        },
      });
      return box;
    },
  };
}
