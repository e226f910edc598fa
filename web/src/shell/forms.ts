// Field-list forms and the colour swatch with its picker.
import { elem } from "./elem";
import { popover } from "./boxes";
import { colorWithOpacity, fallbackColor, parseColor } from "./color";

export interface Field {
  key: string;
  label: string;
  type?: "select" | "bool" | "color" | "number" | "text";
  options?: Array<string | { v: string; l: string }>;
  step?: number;
  min?: number;
  max?: number;
}

type Target = Record<string, unknown>;

function control(field: Field, target: Target, store: (value: unknown) => void): HTMLElement {
  const current = target[field.key];
  switch (field.type) {
    case "select": {
      const select = elem(
        "select",
        { onChange: () => store(select.value) },
        ...(field.options ?? []).map((option) => {
          const { v, l } = typeof option === "string" ? { v: option, l: option } : option;
          return elem("option", { value: v, text: l, selected: v === String(current) });
        }),
      );
      return select;
    }
    case "bool": {
      const box = elem("input", { type: "checkbox", checked: Boolean(current), onChange: () => store(box.checked) });
      return box;
    }
    case "color":
      return colorSwatch(String(current ?? ""), (colour) => store(colour));
    case "number": {
      const box = elem("input", {
        type: "number", value: String(current ?? ""), step: String(field.step ?? 1),
        min: field.min, max: field.max,
        onChange: () => {
          const value = parseFloat(box.value);
          if (Number.isFinite(value)) store(value);
        },
      });
      return box;
    }
    default: {
      const box = elem("input", { type: "text", value: String(current ?? ""), onChange: () => store(box.value) });
      return box;
    }
  }
}

// The control carries its field's key, so a form can read a box the user emptied (which stores nothing).
function keyed(control: HTMLElement, key: string): HTMLElement {
  control.dataset.key = key;
  return control;
}

export function fieldForm(fields: Field[], target: Target, onChange: () => void): HTMLElement {
  return elem(
    "div",
    { class: "form-grid", style: { display: "grid", gap: "6px" } },
    ...fields.map((field) =>
      elem(
        "div",
        { class: "form-row" },
        elem("span", { class: "dim", text: field.label }),
        keyed(control(field, target, (value) => {
          target[field.key] = value;
          onChange();
        }), field.key),
      ),
    ),
  );
}

export interface SwatchOptions {
  title?: string;
  emptyColor?: () => string;
  emptyLabel?: string;
}

const hexInput = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

export function colorSwatch(value: string, onChange: (value: string) => void, options: SwatchOptions = {}): HTMLElement {
  const swatch = elem("button", { class: "cp-swatch", onClick: () => openPicker() });
  const paint = () => {
    const empty = value === "";
    swatch.classList.toggle("empty", empty);
    swatch.style.background = empty ? (options.emptyColor?.() ?? "transparent") : value;
    const title = options.title ?? "Colour and opacity";
    swatch.title = empty && options.emptyLabel ? `${title} (theme colour)` : title;
  };
  paint();

  function openPicker() {
    const start = parseColor(value || options.emptyColor?.() || fallbackColor);
    let colour = start.hex;
    let opacity = Math.round(start.a * 100);
    const colourBox = elem("input", { type: "color", value: colour, onInput: () => apply(colourBox.value, opacity) });
    const hexBox = elem("input", {
      type: "text", class: "cp-hex", value: colour,
      onChange: () => {
        const match = hexInput.exec(hexBox.value.trim());
        if (match) apply(parseColor(`#${match[1]}`).hex, opacity);
        else hexBox.value = colour;
      },
    });
    const preview = elem("span", { class: "cp-preview" });
    const range = elem("input", {
      type: "range", min: 0, max: 100, step: 1, value: String(opacity),
      onInput: () => apply(colour, Number(range.value)),
    });
    const number = elem("input", {
      type: "number", min: 0, max: 100, value: String(opacity),
      onChange: () => {
        const typed = Math.round(Number(number.value));
        apply(colour, Number.isFinite(typed) ? Math.min(100, Math.max(0, typed)) : 0);
      },
    });
    const show = () => {
      colourBox.value = colour;
      hexBox.value = colour;
      range.value = String(opacity);
      number.value = String(opacity);
      range.style.accentColor = colour;
      preview.style.background = value;
    };
    const apply = (nextColour: string, nextOpacity: number) => {
      colour = nextColour;
      opacity = nextOpacity;
      value = colorWithOpacity(colour, opacity / 100);
      show();
      paint();
      onChange(value);
    };
    const rect = swatch.getBoundingClientRect();
    const close = popover(
      { x: Math.max(8, rect.left - 120), y: rect.bottom + 6 },
      elem(
        "div",
        { class: "cp" },
        elem("div", { class: "row" }, colourBox, hexBox, preview),
        elem("div", { class: "row" }, elem("span", { text: "Opacity" }), range, number, "%"),
        options.emptyLabel
          ? elem("button", {
              text: options.emptyLabel,
              onClick: () => {
                value = "";
                paint();
                onChange(value);
                close();
              },
            })
          : null,
      ),
    );
    show();
  }
  return swatch;
}
