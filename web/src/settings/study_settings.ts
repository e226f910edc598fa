// Settings windows built from field lists: a study's options, and an overlay's switches on the tab with its
// colours in the study options, where a colour equal to the theme's is kept empty so it follows the theme.
import { toast } from "../shell/boxes";
import { cssVar, toHex } from "../shell/color";
import { elem } from "../shell/elem";
import { colorSwatch, fieldForm, type Field } from "../shell/forms";
import type { Tab } from "../shell/ui_state";
import { studyOptions } from "../chart/study_options";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";

export interface SettingsTabView {
  readonly ws: Tab;
  saveSoon(): void;
}

// [key in the study options, label, theme colour name]
export type ThemeColour = readonly [string, string, string];

const styleLabel = /colou?r|opacity|width|font|alpha|intensity/i;

export const isStyleField = (field: Field) => field.type === "color" || styleLabel.test(field.label);

export function openStudySettings(view: SettingsTabView, name: string, fields: Field[], redraw: () => void, note?: string): SettingsWindow {
  const so = studyOptions(view.ws);
  const changed = () => {
    view.saveSoon();
    redraw();
  };
  const inputs = fields.filter((f) => !isStyleField(f));
  const style = fields.filter(isStyleField);
  return openSettingsWindow({
    title: `${name} settings`,
    key: `study:${name}`,
    sections: [
      (inputs.length > 0 || Boolean(note)) && {
        id: "inputs", label: "Inputs", icon: "func",
        render: (c) => c.append(fieldForm(inputs, so, changed), ...(note ? [settingsNote(note)] : [])),
      },
      style.length > 0 && { id: "style", label: "Style", icon: "palette", render: (c) => c.append(fieldForm(style, so, changed)) },
    ],
  });
}

export const themeHex = (name: string) => toHex(cssVar(name)).toLowerCase();

// A colour field of the study options whose empty value means the theme colour.
export function themeColourField(so: Record<string, unknown>, [key, label, theme]: ThemeColour, changed: () => void): HTMLElement {
  const stored = typeof so[key] === "string" ? String(so[key]) : "";
  return elem("div", { class: "form-row" }, elem("span", { class: "dim", text: label }),
    colorSwatch(stored || themeHex(theme), (value) => {
      so[key] = value.toLowerCase() === themeHex(theme) ? "" : value;
      changed();
    }));
}

export function openOverlaySettings(view: SettingsTabView, name: string, fields: Field[], redraw: () => void, colours?: readonly ThemeColour[]): SettingsWindow {
  const changed = () => {
    view.saveSoon();
    redraw();
  };
  const win: SettingsWindow = openSettingsWindow({
    title: `${name} settings`,
    key: `overlay:${name}`,
    sections: [
      { id: "inputs", label: "Inputs", icon: "func", render: (c) => c.append(fieldForm(fields, view.ws, changed)) },
      colours && colours.length > 0 && {
        id: "style", label: "Style", icon: "palette",
        render: (c) => {
          const so = studyOptions(view.ws);
          c.append(...colours.map((colour) => themeColourField(so, colour, changed)), elem("button", {
            class: "dp-btn", text: "Reset colours to theme",
            onClick: () => {
              for (const [key] of colours) so[key] = "";
              changed();
              toast("Colours reset to the theme");
              win.redraw();
            },
          }));
        },
      },
    ],
  });
  return win;
}
