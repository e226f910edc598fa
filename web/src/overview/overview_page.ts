// The Overview tab's page, and the opening of one card full screen in a tab of its own.
import "./overview.css";
import type { Tab } from "../shell/ui_state";
import { cardTitle, type WidgetRecord } from "./catalogue";
import { dockedPage } from "./docked_page";
import { gridPage, type OverviewPage, type PageDeps } from "./grid_page";
import { ensureTool, isDockedPage, widgetKey, type OverviewTool } from "./tool_record";

export function overviewPage(tab: Tab, deps: PageDeps): OverviewPage {
  const { tool, changed } = ensureTool(tab);
  if (changed) deps.saveSoon();
  return isDockedPage(tool) ? dockedPage(tab, tool, deps) : gridPage(tab, tool, deps);
}

export interface FullTabs {
  tabs: () => Tab[];
  select: (id: string) => void;
  add: (name: string, widgets: Record<string, WidgetRecord>) => void;
}

// A full-screen tab that already holds a card of this type is shown; otherwise a copy of the card gets one.
export function openFullWidget(record: WidgetRecord, tabs: FullTabs): void {
  const existing = tabs.tabs().find((tab) => {
    const tool = tab.tool as OverviewTool | undefined;
    return tab.kind === "overview" && tool?.full === true && Object.values(tool.widgets ?? {}).some((card) => card?.type === record.type);
  });
  if (existing) tabs.select(existing.id);
  else tabs.add(cardTitle(record.type), { [widgetKey()]: structuredClone(record) });
}

// A coin's unlock page in a full-screen tab of its own, named after the coin.
export function openUnlockHistory(slug: string, coin: string, tabs: FullTabs): void {
  tabs.add(`${coin} unlocks`, { [widgetKey()]: { type: "unlockhist", uSlug: slug } });
}
