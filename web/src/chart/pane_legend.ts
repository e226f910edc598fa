// The legend of a pane: a head row with the pane's buttons when it has several series, one row per series
// with its value and buttons, and the fold that hides the rows.
import { contextMenu, type MenuItem } from "../shell/boxes";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import { addCustomCvd, cvdLineMenu, cvdHosts, removeCvdLine } from "./cvd_hosts";
import { namedWithSource } from "./main_legend";
import { hiddenNames, optionsOf, shortLabel } from "./pane_config";
import { legendValue } from "./pane_format";
import type { PaneLike as PaneView, PaneSeries } from "./pane_types";

function button(title: string, iconName: string, fn: (event: MouseEvent) => void, hidden = false): HTMLButtonElement {
  const el = elem("button", { class: "lbtn", title, onClick: (event: MouseEvent) => {
    event.stopPropagation();
    fn(event);
  } }, icon(iconName, 12));
  el.hidden = hidden;
  return el;
}

export function paneMenuItems(pane: PaneView): MenuItem[] {
  const view = pane.view;
  const items: MenuItem[] = [];
  if (shellHooks.paneSettings) items.push({ label: "Settings…", fn: () => shellHooks.paneSettings?.(view as never, pane.cfg) });
  items.push(
    { label: "Move up", fn: () => view.paneStack.move(pane.cfg.id, -1) },
    { label: "Move down", fn: () => view.paneStack.move(pane.cfg.id, 1) },
    { label: "Reset height", fn: () => pane.resetHeight() },
    { label: "Remove pane", fn: () => view.paneStack.remove(pane.cfg.id) },
  );
  return items;
}

const menuAt = (event: MouseEvent, items: MenuItem[]) => contextMenu(event.clientX, event.clientY, items);

function valueText(pane: PaneView, entry: PaneSeries): string {
  const value = pane.valueOf(entry);
  if (value !== undefined && typeof value !== "number") {
    return `O ${legendValue(value.open)} H ${legendValue(value.high)} L ${legendValue(value.low)} C ${legendValue(value.close)}`;
  }
  const style = entry.percent === 2 ? "percent2" : entry.percent === 4 ? "percent4" : "plain";
  return legendValue(value, style);
}

function toggle(pane: PaneView, entry: PaneSeries): void {
  const view = pane.view;
  if (entry.cvdId) {
    const line = cvdHosts(view).flatMap((host) => host.get()).find((l) => l.id === entry.cvdId);
    if (line) line.visible = line.visible === false;
    entry.api.applyOptions({ visible: line?.visible !== false });
  } else {
    const hidden = hiddenNames(pane.cfg);
    const off = !hidden.has(entry.name);
    if (off) hidden.add(entry.name);
    else hidden.delete(entry.name);
    optionsOf(pane.cfg).hidden = [...hidden].join("|");
    for (const other of pane.series) if (other.name === entry.name && !other.cvdId) other.api.applyOptions({ visible: !off });
  }
  view.saveSoon();
  pane.renderLegend();
}

const isHidden = (entry: PaneSeries) => entry.api.options().visible === false;

// The row's buttons act on the series at its place when pressed: a rebuild keeps the row but not the series.
function seriesRow(pane: PaneView, index: number, single: boolean): HTMLElement {
  const view = pane.view;
  const entry = pane.series[index];
  const act = (fn: (current: PaneSeries) => void) => () => {
    const current = pane.series[index];
    if (current) fn(current);
  };
  const hidden = isHidden(entry);
  const settings = entry.cvdId ? shellHooks.cvdSettings : shellHooks.paneSettings;
  const buttons = [
    button(hidden ? "Show" : "Hide", hidden ? "eyeoff" : "eye", act((current) => toggle(pane, current))),
    button("Settings", "settings", act((current) => settings?.(view as never, (current.cvdId ?? pane.cfg) as never)), !settings),
  ];
  if (entry.cvdId) {
    const id = entry.cvdId;
    buttons.push(
      button("More", "more", (event) => cvdLineMenu(view, id, event.clientX, event.clientY, paneMenuItems(pane))),
      button("Remove this CVD", "close", () => removeCvdLine(view, id)),
    );
  } else if (single) {
    buttons.push(
      button("More", "more", (event) => menuAt(event, paneMenuItems(pane))),
      button("Remove", "close", () => view.paneStack.remove(pane.cfg.id)),
    );
  }
  return elem("div", { class: hidden ? "lrow off" : "lrow", "data-name": entry.name },
    elem("span", { class: "ldot", style: { background: entry.color } }),
    elem("span", { class: "lname", text: namedWithSource(entry.name, entry.source), style: { color: entry.color } }),
    elem("span", { class: "lval", text: valueText(pane, entry) }),
    ...buttons);
}

function headRow(pane: PaneView): HTMLElement {
  const view = pane.view;
  const buttons: HTMLElement[] = [];
  if (pane.cfg.kind === "cvd") buttons.push(button("Add another CVD", "plus", () => void addCustomCvd(view, pane)));
  buttons.push(
    button("Settings", "settings", () => shellHooks.paneSettings?.(view as never, pane.cfg), !shellHooks.paneSettings),
    button("More", "more", (event) => menuAt(event, paneMenuItems(pane))),
    button("Remove pane", "close", () => view.paneStack.remove(pane.cfg.id)),
  );
  return elem("div", { class: "lrow lhead", title: pane.title }, elem("span", { class: "lname", text: pane.cfg.kind === "ind" ? pane.title : shortLabel(pane.cfg) }), ...buttons);
}

function foldButton(pane: PaneView, rows: number): HTMLElement {
  const folded = pane.cfg.o?.folded === true;
  return elem("button", {
    class: "lfold", title: folded ? `Show names (${rows})` : "Hide names", text: folded ? `▸ ${rows}` : "▾",
    onClick: () => {
      optionsOf(pane.cfg).folded = !folded;
      pane.view.saveSoon();
      pane.renderLegend();
    },
  });
}

// What the legend's rows and buttons show besides the values; while it stays the same, a rebuild updates the
// values in place, so a row under the pointer keeps taking presses while the pane rebuilds on every flow.
function legendShape(pane: PaneView): string {
  const rows = pane.series.map((entry) => [entry.name, entry.source ?? "", entry.color, entry.cvdId ?? "", isHidden(entry)]);
  const hooks = [!!shellHooks.paneSettings, !!shellHooks.cvdSettings];
  return JSON.stringify([pane.cfg.kind, pane.cfg.o?.folded === true, pane.cfg.kind === "ind" ? pane.title : "", hooks, rows]);
}

const shownShapes = new WeakMap<HTMLElement, string>();

function renderValues(pane: PaneView): void {
  pane.legendEl.querySelectorAll<HTMLElement>(".lrow:not(.lhead)").forEach((row, i) => {
    const entry = pane.series[i];
    const value = row.querySelector(".lval");
    if (entry && value) value.textContent = valueText(pane, entry);
  });
}

export function renderPaneLegend(pane: PaneView, valuesOnly = false): void {
  const shape = valuesOnly ? "" : legendShape(pane);
  if (valuesOnly || shownShapes.get(pane.legendEl) === shape) {
    renderValues(pane);
    return;
  }
  shownShapes.set(pane.legendEl, shape);
  const single = pane.series.length <= 1;
  const folded = pane.cfg.o?.folded === true;
  const rows = folded ? [] : pane.series.map((_, index) => seriesRow(pane, index, single));
  pane.legendEl.replaceChildren(foldButton(pane, pane.series.length), ...(single ? [] : [headRow(pane)]), ...rows);
}
