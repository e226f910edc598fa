// The Overview's place in the page: its tool-page kind and the hooks that open its cards in tabs of their own.
import type { PageKind } from "../shell/page_views";
import { shellHooks } from "../shell/hooks";
import type { Tab } from "../shell/ui_state";
import { createApi, type Invoke } from "../transport/api";
import type { WidgetRecord } from "./catalogue";
import { createFeedStores, type FeedStores } from "./stores";
import type { FeedHost } from "./feed_host";
import { openFullWidget, openUnlockHistory, overviewPage, type FullTabs } from "./overview_page";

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

// The page kind, and the feeds it made for the panels outside the Overview that show them.
export function installOverview(seat: OverviewSeat): PageKind & { feeds: { host: FeedHost; stores: FeedStores } } {
  const host = {
    api: createApi(seat.invoke),
    listen: seat.listen,
    isDesktop: seat.isDesktop,
    tz: seat.tz,
    visible: () => document.visibilityState === "visible",
  };
  const deps = { host, stores: createFeedStores(host), saveSoon: seat.saveSoon };
  shellHooks.openFullWidget = (card) => openFullWidget(card as WidgetRecord, seat.tabs);
  shellHooks.openUnlockHistory = (slug, coin) => openUnlockHistory(slug, coin, seat.tabs);
  return {
    feeds: deps,
    fill: true,
    mount: () => {
      const page = overviewPage(seat.activeTab(), deps);
      return { el: page.el, show: page.onShow, dispose: page.dispose };
    },
  };
}
