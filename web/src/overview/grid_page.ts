// The card grid of an ordinary Overview tab.
import { confirmDialog, contextMenu } from "../shell/boxes";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import type { Tab } from "../shell/ui_state";
import { buildCard } from "./card_factory";
import { catalogue, kindOf, wideCards, type WidgetRecord } from "./catalogue";
import { hero } from "./hero";
import { knownWidgets, putDefaults, widgetKey, type OverviewTool } from "./tool_record";
import type { Card, CardDeps } from "./widget";

export interface PageDeps extends CardDeps {
  saveSoon: () => void;
}

export interface OverviewPage {
  el: HTMLElement;
  onShow: () => void;
  dispose: () => void;
}

interface Framed {
  card: Card;
  frame: HTMLElement;
}

// The card inside its frame; outside the phone layout the card's own head moves into the frame's head.
export function frameCard(record: WidgetRecord, card: Card, actions: { full: () => void; remove?: () => void }): HTMLElement {
  const kind = kindOf(record.type);
  const ownHead = elem("span", { class: "ovb-own" });
  const head = elem(
    "div",
    { class: "ovb-head", title: "Open full screen in its own tab", onClick: actions.full },
    icon(kind?.icon ?? "grid", 15),
    elem("span", { class: "ovb-title", text: kind?.title ?? record.type }),
    elem("span", { class: "sp" }),
    ownHead,
    elem("span", { class: "ovb-open" }, "Open", icon("popout", 12)),
    actions.remove
      ? elem("button", { class: "ovb-x", title: "Remove this card", onClick: (event: MouseEvent) => (event.stopPropagation(), actions.remove?.()) }, icon("close", 13))
      : null,
  );
  const cardHead = card.el.querySelector(":scope > .ow-head");
  if (cardHead && !document.body.classList.contains("mobile")) {
    ownHead.append(cardHead);
    ownHead.addEventListener("click", (event) => event.stopPropagation());
  }
  return elem(
    "section",
    { class: `ovb-card ovb-${record.type}${wideCards.has(record.type) ? " ovb-wide" : ""}` },
    head,
    elem("div", { class: "ovb-body" }, card.el),
    elem("button", { class: "ovb-more", text: `${kind?.more ?? "Open"} →`, onClick: actions.full }),
  );
}

export const openFull = (record: WidgetRecord) => shellHooks.openFullWidget?.(record);

export function gridPage(tab: Tab, tool: OverviewTool, deps: PageDeps): OverviewPage {
  const framed = new Map<string, Framed>();
  const grid = elem("div", { class: "ovb-grid" });
  const top = hero(deps.stores.board());

  const drop = (key: string) => {
    framed.get(key)?.card.destroy();
    framed.delete(key);
  };
  const render = () => {
    const cards = knownWidgets(tool).map(([key, record]) => {
      let held = framed.get(key);
      if (!held) {
        const card = buildCard(record, deps.saveSoon, deps);
        held = { card, frame: frameCard(record, card, { full: () => openFull(record), remove: () => remove(key) }) };
        framed.set(key, held);
      }
      return held.frame;
    });
    for (const key of [...framed.keys()]) if (!(key in tool.widgets)) drop(key);
    if (cards.length > 0) grid.replaceChildren(...cards);
    else grid.replaceChildren(elem("div", { class: "ow-empty", text: "No cards. Add one with + Add card." }));
  };
  const changed = () => {
    deps.saveSoon();
    render();
  };
  const remove = (key: string) => {
    drop(key);
    delete tool.widgets[key];
    changed();
  };
  const add = (type: string) => {
    tool.widgets[widgetKey()] = { type };
    changed();
  };
  const reset = async () => {
    if (!(await confirmDialog("Remove every card on this Overview and put the default ones back?", "Reset"))) return;
    for (const key of [...framed.keys()]) drop(key);
    putDefaults(tab, tool);
    changed();
  };

  const addButton: HTMLElement = elem("button", {
    class: "ovb-add",
    onClick: () => {
      const edge = addButton.getBoundingClientRect();
      contextMenu(Math.max(8, edge.right - 260), edge.bottom + 6, catalogue.filter((kind) => kind.type !== "unlockhist").map((kind) => ({ label: kind.title, fn: () => add(kind.type) })));
    },
  }, icon("plus", 14), "Add card");
  const moreButton: HTMLElement = elem("button", {
    class: "ovb-menu",
    title: "More",
    onClick: () => {
      const edge = moreButton.getBoundingClientRect();
      contextMenu(Math.max(8, edge.right - 220), edge.bottom + 6, [{ label: "Reset to the default cards", fn: () => void reset() }]);
    },
  }, icon("more", 14));

  const el = elem(
    "div",
    { class: "ovb-page" },
    elem(
      "div",
      { class: "ovb-col" },
      elem("div", { class: "ovb-top" }, elem("span", { class: "ovb-heading", text: "Overview" }), elem("span", { class: "sp" }), addButton, moreButton),
      top.el,
      grid,
    ),
  );
  render();
  return {
    el,
    onShow: () => deps.stores.board().startPoll(() => el.isConnected),
    dispose: () => {
      top.destroy();
      for (const key of [...framed.keys()]) drop(key);
    },
  };
}
