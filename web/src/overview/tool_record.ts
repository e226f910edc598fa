// The Overview tab's record: its cards in order, created with the defaults the first time.
import { newId } from "../shell/timing";
import type { Tab } from "../shell/ui_state";
import { defaultCards, kindOf, type WidgetRecord, type Widgets } from "./catalogue";

export interface OverviewTool {
  widgets: Widgets;
  full?: boolean;
}

export const widgetKey = () => `w:${newId("w")}`;

export function putDefaults(tab: Tab, tool: OverviewTool): void {
  delete tab.dock;
  for (const key of Object.keys(tool.widgets)) delete tool.widgets[key];
  for (const type of defaultCards) tool.widgets[widgetKey()] = { type };
}

// The tab's tool, given the default cards when it has none; true when it changed.
export function ensureTool(tab: Tab): { tool: OverviewTool; changed: boolean } {
  if (typeof tab.tool !== "object" || tab.tool === null) tab.tool = {};
  const tool = tab.tool as OverviewTool;
  if (typeof tool.widgets === "object" && tool.widgets !== null) return { tool, changed: false };
  tool.widgets = {};
  putDefaults(tab, tool);
  return { tool, changed: true };
}

// The records of known types in order; the others are deleted from the tab.
export function knownWidgets(tool: OverviewTool): Array<[string, WidgetRecord]> {
  const kept: Array<[string, WidgetRecord]> = [];
  for (const [key, record] of Object.entries(tool.widgets)) {
    if (record && typeof record === "object" && kindOf(String(record.type))) kept.push([key, record]);
    else delete tool.widgets[key];
  }
  return kept;
}

export const isDockedPage = (tool: OverviewTool) => {
  const records = Object.values(tool.widgets);
  return tool.full === true || (records.length === 1 && records[0]?.type === "unlockhist");
};
