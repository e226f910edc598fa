import { describe, expect, it } from "vitest";
import { chartTab, closeTab, homeTab, moveTab, renamedTo, setTabKind, templateTab } from "./tab_model";
import { defaultState, newTab, type Tab, type UiDocument } from "../shell/ui_state";

function docOf(names: string[], active = names[0]): UiDocument {
  const doc = defaultState();
  doc.tabs = names.map((name) => ({ ...newTab(name), id: name }));
  doc.active = active;
  return doc;
}
const names = (tabs: Tab[]) => tabs.map((tab) => tab.id);

describe("tab order", () => {
  const cases: Array<[string, number, number, string[]]> = [
    ["first onto third", 0, 2, ["2", "3", "1"]],
    ["third onto first", 2, 0, ["3", "1", "2"]],
    ["onto itself", 1, 1, ["1", "2", "3"]],
    ["onto a missing tab", 0, 7, ["1", "2", "3"]],
  ];
  it.each(cases)("%s", (_name, from, to, want) => {
    expect(names(moveTab(docOf(["1", "2", "3"]).tabs, from, to))).toEqual(want);
  });
});

describe("closing", () => {
  const cases: Array<[string, string[], string, string, string, boolean]> = [
    ["active first tab gives the new first", ["a", "b", "c"], "a", "a", "b", true],
    ["active third tab gives the second", ["a", "b", "c"], "c", "c", "b", true],
    ["active middle tab gives the one before", ["a", "b", "c"], "b", "b", "a", true],
    ["an inactive tab keeps the active one", ["a", "b", "c"], "a", "c", "a", false],
  ];
  it.each(cases)("%s", (_name, tabs, active, closed, wantActive, changed) => {
    const doc = docOf(tabs, active);
    expect(closeTab(doc, closed)).toBe(changed);
    expect(doc.active).toBe(wantActive);
    expect(names(doc.tabs)).not.toContain(closed);
  });

  it("the last tab cannot be closed", () => {
    const doc = docOf(["only"]);
    expect(closeTab(doc, "only")).toBe(false);
    expect(names(doc.tabs)).toEqual(["only"]);
  });
});

describe("kinds and templates", () => {
  it("a second backtest tab gives way to the existing one", () => {
    const doc = docOf(["a", "bt", "new"], "new");
    doc.tabs[1].kind = "backtest";
    setTabKind(doc, "new", "backtest");
    expect(names(doc.tabs)).toEqual(["a", "bt"]);
    expect(doc.active).toBe("bt");
  });

  it("a chosen kind takes its name", () => {
    const doc = docOf(["a"]);
    setTabKind(doc, "a", "scanner");
    expect(doc.tabs[0]).toMatchObject({ kind: "scanner", name: "Scanner" });
  });

  it("a new tab made in a tool tab copies the last chart tab", () => {
    const doc = docOf(["a", "b", "tool"], "tool");
    doc.tabs[1].tfMin = 60;
    doc.tabs[2].kind = "overview";
    expect(templateTab(doc).id).toBe("b");
    const home = homeTab(doc);
    expect(home).toMatchObject({ kind: "home", name: "New tab", tfMin: 60 });
    expect(home.id).not.toBe("b");
    expect(chartTab(doc, "SOLUSDT")).toMatchObject({ kind: "chart", symbol: "SOLUSDT", name: "SOLUSDT" });
  });

  it("renaming to an empty text names the tab after its symbol", () => {
    const tab = newTab("ETHUSDT");
    expect(renamedTo(tab, "   ")).toBe("ETHUSDT");
    expect(renamedTo(tab, "  swing ")).toBe("swing");
  });
});
