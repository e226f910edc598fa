// The docked overview of a full-screen tab: every card a panel of a docking area, or a stack on a phone.
import { elem } from "../shell/elem";
import type { Tab } from "../shell/ui_state";
import { DockWorkspace } from "../shell/workspace";
import { buildCard } from "./card_factory";
import { kindOf } from "./catalogue";
import { frameCard, openFull, type OverviewPage, type PageDeps } from "./grid_page";
import { knownWidgets, type OverviewTool } from "./tool_record";
import type { Card } from "./widget";

export function dockedPage(tab: Tab, tool: OverviewTool, deps: PageDeps): OverviewPage {
  const area = elem("div", { class: "ov-dock" });
  const stack = elem("div", { class: "ov-stack" });
  const el = elem("div", { class: "ov-page" }, area, stack);
  // no anchor: "" rather than undefined, which would take the chart's default
  const workspace = new DockWorkspace(area, () => {
    tab.dock = structuredClone(workspace.layout());
    deps.saveSoon();
  }, () => {}, "");
  const cards: Array<{ key: string; card: Card }> = [];
  for (const [key, record] of knownWidgets(tool)) {
    const card = buildCard(record, deps.saveSoon, deps);
    cards.push({ key, card });
    const kind = kindOf(record.type);
    workspace.register({ id: key, title: kind?.title ?? record.type, icon: kind?.icon ?? "grid", el: card.el });
  }
  const keys = cards.map(({ key }) => key);

  let phone: boolean | undefined;
  const apply = () => {
    const now = document.body.classList.contains("mobile");
    if (now === phone) return;
    phone = now;
    area.hidden = now;
    if (now) {
      stack.replaceChildren(
        ...cards.map(({ key, card }) => frameCard(tool.widgets[key] ?? { type: "" }, card, { full: () => openFull(tool.widgets[key] ?? { type: "" }) })),
      );
    } else {
      stack.replaceChildren();
      workspace.setLayout(tab.dock, keys);
    }
  };
  const watcher = new MutationObserver(apply);
  watcher.observe(document.body, { attributes: true, attributeFilter: ["class"] });
  return {
    el,
    onShow: () => {
      phone = undefined;
      apply();
      deps.stores.board().startPoll(() => el.isConnected);
    },
    dispose: () => {
      watcher.disconnect();
      for (const { card } of cards) card.destroy();
    },
  };
}
