// The card of a widget record, by its type; the board cards take every type without a card of its own.
import { boardCard } from "./board_card";
import type { WidgetRecord } from "./catalogue";
import { flushCard } from "./flush_card";
import { liveCard } from "./live_card";
import { newsCard } from "./news_card";
import { onchainCard } from "./onchain_widget";
import { unlockCard } from "./unlock_card";
import { unlockCoinCard } from "./unlock_coin_card";
import type { Card, CardBuilder, CardDeps } from "./widget";

const builders: Record<string, CardBuilder> = {
  flush: flushCard,
  live: liveCard,
  news: newsCard,
  onchain: onchainCard,
  unlocks: unlockCard,
  unlockhist: unlockCoinCard,
};

export function buildCard(record: WidgetRecord, save: () => void, deps: CardDeps): Card {
  return (builders[record.type] ?? boardCard)(record, save, deps);
}
