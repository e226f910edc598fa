// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { loadIntoTab, openInNewTab, saveWorkspace, type SavedDeps } from "./saved_workspaces";
import { defaultState, newTab, type Tab } from "../shell/ui_state";

function deps() {
  const doc = defaultState();
  const other = newTab("ETHUSDT");
  doc.tabs.push(other);
  let reloads = 0;
  const d: SavedDeps = { doc: () => doc, activeTab: () => doc.tabs.find((tab) => tab.id === doc.active)!, saveSoon: () => {}, reloadView: () => void reloads++ };
  return { d, doc, reloads: () => reloads };
}

describe("saved workspaces", () => {
  it("names a blank save after the tab, numbered until free, and lets a typed name replace its entry", () => {
    const { d, doc } = deps();
    const names = [saveWorkspace(d, ""), saveWorkspace(d, "  "), saveWorkspace(d, "scalp"), saveWorkspace(d, "scalp"), saveWorkspace(d, "")];
    expect(names).toEqual(["BTCUSDT 5m", "BTCUSDT 5m (2)", "scalp", "scalp", "BTCUSDT 5m (3)"]);
    expect(Object.keys(doc.saved as object)).toEqual(["BTCUSDT 5m", "BTCUSDT 5m (2)", "scalp", "BTCUSDT 5m (3)"]);
  });

  it("loads an entry into the active tab, which keeps its id and place", () => {
    const { d, doc, reloads } = deps();
    const first = doc.tabs[0];
    const entry = { ...newTab("SOLUSDT"), tfMin: 15, drawings: [{ id: "d1", type: "hline" }] } as Tab;
    loadIntoTab(d, entry);
    expect([doc.tabs[0] === first, first.id, first.symbol, first.tfMin, (first.drawings as unknown[]).length, reloads()])
      .toEqual([true, doc.active, "SOLUSDT", 15, 1, 1]);
  });

  it("opens an entry in a new active tab named after it", () => {
    const { d, doc } = deps();
    const entry = { ...newTab("SOLUSDT"), drawings: [{ id: "d1", type: "hline" }] } as Tab;
    openInNewTab(d, "swing", entry);
    const opened = doc.tabs[doc.tabs.length - 1];
    expect([doc.tabs.length, doc.active === opened.id, opened.id === entry.id, opened.name, opened.symbol, (opened.drawings as unknown[]).length])
      .toEqual([3, true, false, "swing", "SOLUSDT", 1]);
  });
});
