// "CVD settings": one CVD line's values, look, price marker and the markets it adds up.
import { cssVar, toHex } from "../shell/color";
import { elem } from "../shell/elem";
import { fieldForm } from "../shell/forms";
import { cvdLabel, sourceCountOf } from "../chart/cvd";
import { hostOf, removeCvdLine, type CvdHostView } from "../chart/cvd_hosts";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";
import { marketChecks } from "./venue_checks";

const roleThemes: Record<string, string> = { spot: "cvd-spot", perp: "cvd-perp", all: "cvd-all" };
const customColour = "#35c0d8";

export const roleColour = (role: string) => (roleThemes[role] ? toHex(cssVar(roleThemes[role])) : customColour);

export function cvdSummary(role: string, mask: number): string {
  const n = sourceCountOf(mask);
  return `${n} market${n === 1 ? "" : "s"} · ${cvdLabel(role, mask)}`;
}

export function cvdSettings(view: CvdHostView, id: string): SettingsWindow | undefined {
  const found = hostOf(view, id);
  if (!found) return undefined;
  const { host, line } = found;
  const copy: Record<string, unknown> = {
    values: line.values, width: line.width, color: line.color || roleColour(line.role), ownScale: line.ownScale, marker: line.marker,
  };
  const saved = () => {
    host.refresh();
    view.saveSoon();
  };
  const changed = () => {
    line.values = String(copy.values);
    line.width = Number.isFinite(Number(copy.width)) ? Number(copy.width) : 2;
    // the role's colour stays empty, so it follows the theme
    line.color = copy.color === roleColour(line.role) && !line.color ? "" : String(copy.color);
    line.ownScale = copy.ownScale === true;
    line.marker = copy.marker === true;
    saved();
  };
  const win: SettingsWindow = openSettingsWindow({
    title: "CVD settings",
    key: "cvd-series",
    sections: [
      {
        id: "display", label: "Display", icon: "settings",
        render: (c) => c.append(fieldForm([
          {
            key: "values", label: "Values", type: "select",
            options: [{ v: "global", l: `Follow pane (${view.tab.cvdUsd === true ? "USD" : "Coin"})` }, { v: "coin", l: "Coin" }, { v: "usd", l: "USD" }],
          },
          { key: "width", label: "Line thickness", type: "number", min: 1, max: 6 },
          { key: "color", label: "Line colour", type: "color" },
          { key: "ownScale", label: "Own scale (fit this line separately)", type: "bool" },
        ], copy, changed), elem("button", { class: "dp-btn", text: "Reset colour to the theme", onClick: () => {
          line.color = "";
          copy.color = roleColour(line.role);
          saved();
          win.redraw();
        } })),
      },
      {
        id: "marker", label: "Price Marker", icon: "pin",
        render: (c) => c.append(fieldForm([{ key: "marker", label: "Show the last value on the price axis", type: "bool" }], copy, changed)),
      },
      {
        id: "aggregate", label: "Aggregate", icon: "list",
        render: (c) => c.append(
          settingsNote("Choose the markets included in this CVD."),
          elem("div", { class: "cvd-summary", text: cvdSummary(line.role, line.mask) }),
          marketChecks(() => line.mask, (mask) => {
            line.mask = mask;
            saved();
            win.redraw();
          })),
      },
    ],
    buttons: [{ label: "Remove", onClick: () => removeCvdLine(view, line.id) }, { label: "Done", primary: true }],
  });
  return win;
}
