// The Overview's place in the page: its tool-page kind and the full-screen hook of its cards.
import type { PageKind } from "../shell/page_views";
import { shellHooks } from "../shell/hooks";
import type { Tab } from "../shell/ui_state";
import { createApi, type Invoke } from "../transport/api";
import type { WidgetRecord } from "./catalogue";
import { createFeedStores } from "./stores";
import { openFullWidget, overviewPage, type FullTabs } from "./overview_page";

export interface OverviewSeat {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  isDesktop: boolean;
  tz: () => string;
  saveSoon: () => void;
  // the tab being shown when its page is first built
  activeTab: () => Tab;
  tabs: FullTabs;
}

export function installOverview(seat: OverviewSeat): PageKind {
  const host = {
    api: createApi(seat.invoke),
    listen: seat.listen,
    isDesktop: seat.isDesktop,
    tz: seat.tz,
    visible: () => document.visibilityState === "visible",
  };
  const deps = { host, stores: createFeedStores(host), saveSoon: seat.saveSoon };
  shellHooks.openFullWidget = (card) => openFullWidget(card as WidgetRecord, seat.tabs);
  return {
    fill: true,
    mount: () => {
      const page = overviewPage(seat.activeTab(), deps);
      return { el: page.el, show: page.onShow, dispose: page.dispose };
    },
  };
}
