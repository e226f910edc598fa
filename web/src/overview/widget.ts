// The pieces every card is made of: its head, the live badge and the card contract.
import { elem, type Child } from "../shell/elem";
import { icon } from "../shell/icons";
import type { FeedHost } from "./feed_host";
import type { FeedStores } from "./stores";
import type { WidgetRecord } from "./catalogue";

export interface Card {
  el: HTMLElement;
  destroy: () => void;
}

export interface CardDeps {
  host: FeedHost;
  stores: FeedStores;
}

export type CardBuilder = (record: WidgetRecord, save: () => void, deps: CardDeps) => Card;

export function widgetHead(label: string, parts: Child[], settings?: (event: MouseEvent) => void): HTMLElement {
  return elem(
    "div",
    { class: "ow-head" },
    elem("span", { class: "ow-label", text: label }),
    elem("span", { class: "sp ow-sp" }),
    ...parts,
    settings ? elem("button", { class: "ow-gear", title: "Widget settings", onClick: settings }, icon("settings", 14)) : null,
  );
}

export function liveBadge(text: string, on: boolean): HTMLElement {
  return elem("span", { class: on ? "ow-live on" : "ow-live" }, elem("i", { class: "ow-dot" }), elem("span", { text }));
}

export function setBadge(badge: HTMLElement, text: string, on: boolean): void {
  badge.classList.toggle("on", on);
  (badge.lastElementChild as HTMLElement).textContent = text;
}

export const emptyNote = (text: string) => elem("div", { class: "ow-empty", text });
