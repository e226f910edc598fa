// Where CVD lines live (the main chart, a CVD pane, or any other pane as guests) and the menu that moves a
// line between them or pins it to a scale.
import { contextMenu, type MenuItem } from "../shell/boxes";
import { tfLabel } from "../shell/format";
import { shellHooks } from "../shell/hooks";
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { newCvdLine, type CvdLine } from "./cvd";
import { cvdsOf } from "./cvd_pane";
import { indicatorsOf } from "./indicators";
import { cvdPaneHeight, optionsOf, shortLabel } from "./pane_config";
import type { CvdHostView, PaneLike } from "./pane_types";

export type { CvdHostView };

export interface CvdHost {
  key: string;
  label: string;
  isCvdPane: boolean;
  get(): CvdLine[];
  set(lines: CvdLine[]): void;
  refresh(): void;
}

export function mainCvds(tab: Tab): CvdLine[] {
  if (!Array.isArray(tab.mainCvds)) tab.mainCvds = [];
  return tab.mainCvds as CvdLine[];
}

export function cvdHosts(view: CvdHostView): CvdHost[] {
  const panes = view.paneStack.list;
  const cvdPanes = panes.filter((pane) => pane.cfg.kind === "cvd");
  const main: CvdHost = {
    key: "main", label: `${view.symbol} · ${tfLabel(view.tfMin)}`, isCvdPane: false,
    get: () => mainCvds(view.tab), set: (lines) => (view.tab.mainCvds = lines), refresh: () => void view.buildMainCvd(),
  };
  return [main, ...panes.map((pane): CvdHost => {
    const isCvdPane = pane.cfg.kind === "cvd";
    const number = cvdPanes.length > 1 ? ` ${cvdPanes.indexOf(pane) + 1}` : "";
    return {
      key: pane.cfg.id, label: isCvdPane ? `CVD${number}` : shortLabel(pane.cfg, indicatorsOf(view.tab)), isCvdPane,
      get: () => (isCvdPane ? cvdsOf(pane.cfg, view.tab) : (optionsOf(pane.cfg).guests ??= [])),
      set: (lines) => (isCvdPane ? (optionsOf(pane.cfg).cvds = lines) : (optionsOf(pane.cfg).guests = lines)),
      refresh: () => void pane.build(),
    };
  })];
}

export function hostOf(view: CvdHostView, id: string): { host: CvdHost; line: CvdLine } | null {
  for (const host of cvdHosts(view)) {
    const line = host.get().find((l) => l.id === id);
    if (line) return { host, line };
  }
  return null;
}

// Takes the line out of its host; a CVD pane left without lines goes, any other host is redrawn.
function takeOut(view: CvdHostView, host: CvdHost, id: string): void {
  host.set(host.get().filter((l) => l.id !== id));
  if (host.isCvdPane && host.get().length === 0) view.paneStack.remove(host.key);
  else host.refresh();
}

export function removeCvdLine(view: CvdHostView, id: string): void {
  const found = hostOf(view, id);
  if (!found) return;
  takeOut(view, found.host, id);
  view.saveSoon();
}

export function moveCvdLine(view: CvdHostView, id: string, targetKey: string | "new"): void {
  const found = hostOf(view, id);
  if (!found) return;
  const { host, line } = found;
  if (targetKey === "new") {
    takeOut(view, host, id);
    view.paneStack.add({ id: newId("p"), kind: "cvd", h: cvdPaneHeight, o: { cvds: [line] } }, false);
  } else {
    const target = cvdHosts(view).find((h) => h.key === targetKey);
    if (!target) return;
    if (!target.isCvdPane) line.ownScale = true;
    takeOut(view, host, id);
    target.set([...target.get(), line]);
    target.refresh();
  }
  view.saveSoon();
}

export function cvdLineMenuItems(view: CvdHostView, id: string, paneMenu?: MenuItem[]): MenuItem[] {
  const found = hostOf(view, id);
  if (!found) return [];
  const { host, line } = found;
  const targets: MenuItem[] = cvdHosts(view).filter((h) => h.key !== host.key)
    .map((h) => ({ label: h.label, fn: () => moveCvdLine(view, id, h.key) }));
  if (!(host.isCvdPane && host.get().length === 1)) targets.push({ label: "New pane", fn: () => moveCvdLine(view, id, "new") });
  const mark = (on: boolean) => (on ? "✓ " : "   ");
  const pin = (own: boolean) => () => {
    line.ownScale = own;
    host.refresh();
    view.saveSoon();
  };
  const items: MenuItem[] = [
    { label: "Move to", sub: targets },
    {
      label: "Pin to scale", sub: [
        { label: `${mark(!line.ownScale)}${host.key === "main" ? "Price scale" : "Pane scale"}`, fn: pin(false) },
        { label: `${mark(line.ownScale)}Own scale (fitted separately)`, fn: pin(true) },
      ],
    },
  ];
  if (paneMenu) items.push({ label: "Pane", sub: paneMenu });
  return items;
}

export function cvdLineMenu(view: CvdHostView, id: string, x: number, y: number, paneMenu?: MenuItem[]): void {
  contextMenu(x, y, cvdLineMenuItems(view, id, paneMenu));
}

// The "+" of a CVD pane: a custom line over every source, then its settings.
export async function addCustomCvd(view: CvdHostView, pane: PaneLike): Promise<void> {
  const line = newCvdLine(newId("cv"), "custom");
  optionsOf(pane.cfg).cvds = [...cvdsOf(pane.cfg, view.tab), line];
  view.saveSoon();
  await pane.build();
  shellHooks.cvdSettings?.(view, line.id);
}
