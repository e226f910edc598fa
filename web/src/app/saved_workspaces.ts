// Saved workspaces: named copies of chart tabs in the UI state, opened in a new tab or loaded into the
// active one.
import { modal, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { tfLabel } from "../shell/format";
import { icon } from "../shell/icons";
import { copyTab, newTab, type Tab, type UiDocument } from "../shell/ui_state";

export interface SavedDeps {
  doc(): UiDocument;
  activeTab(): Tab;
  saveSoon(): void;
  reloadView(): void;
}

const width = 640;

const savedOf = (doc: UiDocument): Record<string, Tab> => {
  if (typeof doc.saved !== "object" || doc.saved === null) doc.saved = {};
  return doc.saved as Record<string, Tab>;
};

const tabTitle = (tab: Tab) => `${tab.symbol} ${tfLabel(Number(tab.tfMin))}`;

// A typed name replaces its entry; a name made from the tab is numbered until it is free.
export function savedName(typed: string, tab: Tab, taken: Record<string, unknown>): string {
  const name = typed.trim();
  if (name) return name;
  const base = tabTitle(tab);
  let candidate = base;
  for (let n = 2; candidate in taken; n++) candidate = `${base} (${n})`;
  return candidate;
}

export function saveWorkspace(deps: SavedDeps, typed: string): string {
  const saved = savedOf(deps.doc());
  const tab = deps.activeTab();
  const name = savedName(typed, tab, saved);
  saved[name] = structuredClone(tab);
  deps.saveSoon();
  return name;
}

export function openInNewTab(deps: SavedDeps, name: string, entry: Tab): void {
  const doc = deps.doc();
  const tab: Tab = { ...newTab(), ...copyTab(entry, true), name };
  doc.tabs.push(tab);
  doc.active = tab.id;
  deps.saveSoon();
  deps.reloadView();
}

// The tab keeps its id and so its place in the tab bar.
export function loadIntoTab(deps: SavedDeps, entry: Tab): void {
  const tab = deps.activeTab();
  const copy = copyTab(entry, true);
  for (const key of Object.keys(tab)) if (!(key in copy)) delete tab[key];
  Object.assign(tab, copy, { id: tab.id });
  deps.saveSoon();
  deps.reloadView();
}

export function openSavedWorkspaces(deps: SavedDeps): () => void {
  const field = elem("input", { type: "text", placeholder: "Workspace name" });
  const list = elem("div", { class: "saved-list" });
  const render = () => {
    const saved = savedOf(deps.doc());
    const names = Object.keys(saved);
    list.replaceChildren(...(names.length === 0 ? [elem("div", { class: "dim", text: "No saved workspaces yet." })] : names.map((name) => {
      const entry = saved[name];
      const drawings = Array.isArray(entry.drawings) ? entry.drawings.length : 0;
      return elem("div", { class: "row saved-row" },
        elem("span", { text: name }),
        elem("span", { class: "dim", text: `  ${entry.symbol} · ${tfLabel(Number(entry.tfMin))} · ${drawings} drawings` }),
        elem("span", { class: "sp" }),
        elem("button", { text: "Open in new tab", onClick: () => openInNewTab(deps, name, entry) }),
        elem("button", { text: "Load into this tab", onClick: () => loadIntoTab(deps, entry) }),
        elem("button", { title: "Remove", onClick: () => {
          delete saved[name];
          deps.saveSoon();
          render();
        } }, icon("close", 12)));
    })));
  };
  const body = elem("div", { class: "saved-ws" },
    elem("div", { class: "row" }, field, elem("button", { text: "Save current tab", onClick: () => {
      const name = saveWorkspace(deps, field.value);
      toast(`Saved workspace “${name}”`);
      field.value = "";
      render();
    } })),
    list);
  render();
  return modal({ title: "Saved workspaces", body, width, buttons: [{ label: "Close" }] });
}
