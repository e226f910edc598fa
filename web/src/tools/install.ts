// The scanner and analysis pages' place in the page: their tool-page kinds, built over the page's calls,
// events and hooks.
import { shellHooks } from "../shell/hooks";
import type { PageKind } from "../shell/page_views";
import type { Tab } from "../shell/ui_state";
import type { Invoke } from "../transport/api";
import { analysisPage } from "./analysis_page";
import { rec } from "./analyzer_records";
import { pageTimers } from "./job_follow";
import { scannerPage } from "./scanner_page";
import type { ToolDeps } from "./tool_deps";

export interface ToolSeat {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  saveSoon: () => void;
  // the tab being shown when its page is first built
  activeTab: () => Tab;
}

const toolOf = (tab: Tab) => (tab.tool = rec(tab.tool));

const tickersOf = (request: unknown) => (Array.isArray(request) ? request.filter((item): item is string => typeof item === "string") : []);

export function toolPageKinds(seat: ToolSeat): Array<[string, PageKind]> {
  const deps: ToolDeps = {
    invoke: seat.invoke, listen: seat.listen, timers: pageTimers, saveSoon: seat.saveSoon,
    openAnalysis: (tickers) => shellHooks.openAnalysis?.(tickers),
    openChart: (symbol, background) => shellHooks.openChart?.(symbol, background),
  };
  return [
    ["scanner", { mount: () => {
      const page = scannerPage(toolOf(seat.activeTab()), deps);
      return { el: page.el };
    } }],
    ["analysis", { mount: () => {
      const page = analysisPage(toolOf(seat.activeTab()), deps);
      return { el: page.el, run: (request: unknown) => page.run(tickersOf(request)) };
    } }],
  ];
}
