// The settings of how the tab draws its alerts: labels, chips, line style and width, font and colour.
import { fieldForm, type Field } from "../shell/forms";
import type { Tab } from "../shell/ui_state";
import { studyOptions } from "../chart/study_options";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "../settings/settings_window";
import { themeColourField } from "../settings/study_settings";

const dragNote = "Price alerts are draggable: drag a line to move it (the alert is re-armed at the new price) or click / tap × to delete it. " +
  "Create one with the + next to the cursor price, from the Alert button, or by right-clicking the chart (desktop).";

const display: Field[] = [
  { key: "alLabels", label: "Labels on the price lines", type: "bool" },
  { key: "alOthers", label: "Chips for alerts without a price (funding, delta, OI…)", type: "bool" },
];

const style: Field[] = [
  { key: "alStyle", label: "Line style", type: "select", options: [{ v: "dashed", l: "Dashed" }, { v: "dotted", l: "Dotted" }, { v: "solid", l: "Solid" }] },
  { key: "alWidth", label: "Line width", type: "number", min: 1, max: 4, step: 0.5 },
  { key: "alFont", label: "Label font size", type: "number", min: 8, max: 18 },
];

export function openAlertDisplay(tab: Tab, saveSoon: () => void, redraw: () => void): SettingsWindow {
  const so = studyOptions(tab);
  const changed = () => {
    saveSoon();
    redraw();
  };
  return openSettingsWindow({
    title: "Alerts on chart settings",
    sections: [
      { id: "display", label: "Display", icon: "eye", render: (c) => c.append(fieldForm(display, so, changed), settingsNote(dragNote)) },
      {
        id: "style", label: "Style", icon: "palette",
        render: (c) => c.append(fieldForm(style, so, changed), themeColourField(so, ["alColor", "Colour", "alert"], changed)),
      },
    ],
  });
}
