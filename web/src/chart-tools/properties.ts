// The properties window of one drawing: General and Style for every type, Fibonacci and Levels for the
// Fibonacci types, Profile for the volume profile, and the style templates of its type. It edits the record
// in place; every change is saved, goes into the undo history and is redrawn.
import { contextMenu, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import { openTabbedPanel, type SettingsWindow } from "../settings/settings_window";
import { settingsRows } from "../settings/settings_rows";
import { isFib, type Drawing } from "./drawing";
import { reverseFib } from "./edits";
import { applyDefault, saveTemplate } from "./templates";
import { toolState } from "./tool_state";

export const typeTitles: Record<string, string> = {
  trend: "Trend line", ray: "Ray", extended: "Extended line", hline: "Horizontal line", hray: "Horizontal ray",
  vline: "Vertical line", brush: "Brush", rect: "Rectangle", fibret: "Fibonacci retracement", fibext: "Fibonacci extension",
  frvp: "Fixed range volume profile", tpo: "TPO / market profile", text: "Text",
};

export interface PropertiesDeps {
  // the UI state document, whose `templates` it keeps
  doc(): Record<string, unknown>;
}

const styleNames: [string, string][] = [["0", "Solid"], ["1", "Dashed"], ["2", "Dotted"]];
const templatesMenuRisePx = 90;

export function openDrawingProperties(d: Drawing, deps: PropertiesDeps): SettingsWindow {
  const title = typeTitles[d.type] ?? d.type;
  const changed = () => toolState.layer?.edited();
  const rows = settingsRows(changed);
  const tabs: [string, string, string][] = [["general", "General", "settings"], ["style", "Style", "palette"]];
  if (isFib(d.type)) tabs.push(["fib", "Fibonacci", "fibret"], ["levels", "Levels", "list"]);
  if (d.type === "frvp") tabs.push(["profile", "Profile", "frvp"]);

  const render = (tab: string, form: HTMLElement) => {
    const fib = d.fib;
    const frvp = d.frvp;
    const { row, toggle, num, color, select, text } = rows;
    if (tab === "general") {
      form.append(
        row("Visible", toggle(() => !d.hidden, (on) => (d.hidden = !on))),
        row("Locked", toggle(() => d.locked, (on) => (d.locked = on))),
        row("Label", text(() => d.label, (value) => (d.label = value))),
        row("Font size", num(() => d.fontSize ?? 12, (value) => (d.fontSize = value), 1, 8, 40)),
      );
    } else if (tab === "style") {
      form.append(
        row("Colour", color(() => d.color, (value) => (d.color = value))),
        row("Line width", num(() => d.width, (value) => (d.width = value), 0.5, 0.5, 10)),
        row("Line style", select(styleNames, () => String(d.style), (value) => (d.style = Number(value)))),
        row("Opacity", num(() => d.opacity, (value) => (d.opacity = value), 0.05, 0.05, 1)),
      );
      if (d.type === "rect") form.append(row("Fill", toggle(() => d.fill, (on) => (d.fill = on))));
      if (d.type === "trend") {
        form.append(
          row("Extend left", toggle(() => d.extL === true, (on) => (d.extL = on))),
          row("Extend right", toggle(() => d.extR === true, (on) => (d.extR = on))),
        );
      }
    } else if (tab === "fib" && fib) {
      form.append(
        row("Background fills", toggle(() => fib.fills, (on) => (fib.fills = on))),
        row("Labels", toggle(() => fib.labels, (on) => (fib.labels = on))),
        row("Extend lines right", toggle(() => fib.extend, (on) => (fib.extend = on))),
        row("Reverse direction", toggle(() => d.reversed === true, () => reverseFib(d))),
      );
    } else if (tab === "levels" && fib) {
      fib.levels.forEach((level, i) => {
        const remove = elem("button", {
          class: "dp-icon", title: "Remove level",
          onClick: () => {
            fib.levels.splice(i, 1);
            changed();
            panel.redraw();
          },
        }, icon("trash", 14));
        form.append(row(`Level ${i + 1}`, elem("span", { class: "dp-level" },
          toggle(() => level.on, (on) => (level.on = on)),
          num(() => level.v, (value) => (level.v = value), 0.001, -10, 20),
          color(() => level.color, (value) => (level.color = value)),
          remove)));
      });
      form.append(elem("button", {
        class: "dp-add", text: "Add level",
        onClick: () => {
          fib.levels.push({ v: 0.5, color: "#888888", on: true });
          changed();
          panel.redraw();
        },
      }));
    } else if (tab === "profile" && frvp) {
      form.append(
        row("Value area %", num(() => frvp.vaPct, (value) => (frvp.vaPct = value), 1, 10, 99)),
        row("Rows", num(() => frvp.rows ?? 40, (value) => (frvp.rows = value), 1, 6, 200)),
        row("Max width (fraction)", num(() => frvp.widthPct ?? 0.35, (value) => (frvp.widthPct = value), 0.05, 0.05, 1)),
        row("Placement", select([["left", "Left"], ["right", "Right"]], () => frvp.placement, (value) => (frvp.placement = value === "right" ? "right" : "left"))),
        row("Bid / ask split", toggle(() => frvp.split, (on) => (frvp.split = on))),
      );
    }
  };

  const templates: HTMLElement = elem("button", {
    class: "dp-close",
    onClick: () => {
      const box = templates.getBoundingClientRect();
      contextMenu(box.left, box.top - templatesMenuRisePx, [
        {
          label: `Save as default for ${title}`,
          fn: () => {
            saveTemplate(deps.doc(), d);
            toolState.layer?.edited();
            toast("Template saved");
          },
        },
        {
          label: "Apply default",
          fn: () => {
            if (!applyDefault(deps.doc(), d)) {
              toast("No template saved yet");
              return;
            }
            changed();
            panel.redraw();
          },
        },
      ]);
    },
  }, "Templates", icon("down", 12));
  const panel = openTabbedPanel(`${title} Settings`, tabs, render, undefined, templates);
  return panel;
}
