// The card of a widget record, by its type; the board cards take every type without a card of its own.
import { elem } from "../shell/elem";
import { boardCard } from "./board_card";
import type { WidgetRecord } from "./catalogue";
import { flushCard } from "./flush_card";
import { liveCard } from "./live_card";
import { newsCard } from "./news_card";
import { onchainCard } from "./onchain_widget";
import type { Card, CardBuilder, CardDeps } from "./widget";

// Cards of later builds: a plain note, never a board card.
const unbuilt: CardBuilder = () => ({
  el: elem("div", { class: "ow-card" }, elem("div", { class: "ow-empty", text: "not part of this build yet" })),
  destroy: () => {},
});

const builders: Record<string, CardBuilder> = {
  flush: flushCard,
  live: liveCard,
  news: newsCard,
  onchain: onchainCard,
  unlocks: unbuilt,
  unlockhist: unbuilt,
};

export function buildCard(record: WidgetRecord, save: () => void, deps: CardDeps): Card {
  return (builders[record.type] ?? boardCard)(record, save, deps);
}
