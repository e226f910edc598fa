// Tab operations on the UI document, kept apart from the bar's elements so they can be tested alone.
import { copyTab, isChartTab, newTab, type Tab, type UiDocument } from "../shell/ui_state";

export const tabKindNames: Record<string, string> = {
  home: "New tab",
  scanner: "Scanner",
  analysis: "Analysis",
  overview: "Overview",
  analyzer: "Analyzer",
  backtest: "Backtest",
};

// Takes the dragged tab out and inserts it where the target was before the removal:
// dragged right it lands after the target, dragged left before it.
export function moveTab(tabs: Tab[], fromIndex: number, targetIndex: number): Tab[] {
  if (fromIndex === targetIndex || !tabs[fromIndex] || !tabs[targetIndex]) return tabs;
  const order = [...tabs];
  const [moved] = order.splice(fromIndex, 1);
  order.splice(targetIndex, 0, moved);
  return order;
}

// Removes a tab unless it is the last; returns whether the active tab changed.
export function closeTab(doc: UiDocument, id: string): boolean {
  if (doc.tabs.length <= 1) return false;
  const index = doc.tabs.findIndex((tab) => tab.id === id);
  if (index < 0) return false;
  doc.tabs.splice(index, 1);
  if (doc.active !== id) return false;
  doc.active = doc.tabs[Math.max(0, index - 1)].id;
  return true;
}

// The tab new tabs copy their chart settings from.
export function templateTab(doc: UiDocument): Tab {
  const active = doc.tabs.find((tab) => tab.id === doc.active);
  if (active && isChartTab(active)) return active;
  const charts = doc.tabs.filter(isChartTab);
  return charts[charts.length - 1] ?? newTab();
}

export function homeTab(doc: UiDocument): Tab {
  return { ...copyTab(templateTab(doc)), kind: "home", name: tabKindNames.home };
}

export function chartTab(doc: UiDocument, symbol: string): Tab {
  return { ...copyTab(templateTab(doc)), kind: "chart", symbol, name: symbol };
}

// Gives the tab its kind; a second backtest tab is refused in favour of the existing one.
export function setTabKind(doc: UiDocument, id: string, kind: string): void {
  const tab = doc.tabs.find((candidate) => candidate.id === id);
  if (!tab) return;
  const existing = kind === "backtest" ? doc.tabs.find((other) => other.kind === "backtest" && other.id !== id) : undefined;
  if (existing) {
    doc.tabs = doc.tabs.filter((other) => other.id !== id);
    doc.active = existing.id;
    return;
  }
  tab.kind = kind;
  tab.name = kind === "chart" ? tab.symbol : (tabKindNames[kind] ?? tab.name);
}

export function renamedTo(tab: Tab, text: string): string {
  const trimmed = text.trim();
  return trimmed === "" ? tab.symbol : trimmed;
}
