// The cards an Overview can hold, in the order of the "Add card" menu.

export interface CardKind {
  type: string;
  title: string;
  icon: string;
  more: string;
}

export const catalogue: CardKind[] = [
  { type: "onchain", title: "Onchain alerts", icon: "layers", more: "All onchain alerts" },
  { type: "gainers", title: "Top gainers · 24h", icon: "up", more: "All gainers" },
  { type: "losers", title: "Top losers · 24h", icon: "up", more: "All losers" },
  { type: "funding", title: "Funding extremes", icon: "func", more: "All funding" },
  { type: "news", title: "News", icon: "list", more: "All news" },
  { type: "unlocks", title: "Token unlocks", icon: "unlock", more: "All unlocks" },
  { type: "unlockhist", title: "Past unlocks", icon: "search", more: "Open past unlocks" },
  { type: "live", title: "Live feed", icon: "bell", more: "Open live feed" },
  { type: "flush", title: "Flush bounce", icon: "warn", more: "Open flush bounce" },
];

export const defaultCards = ["onchain", "news", "live", "gainers", "losers", "funding", "unlocks"];

// Cards that span the whole row of the grid.
export const wideCards = new Set(["unlocks", "unlockhist"]);

export const kindOf = (type: string): CardKind | undefined => catalogue.find((kind) => kind.type === type);

export const cardTitle = (type: string): string => kindOf(type)?.title ?? type;

export type WidgetRecord = Record<string, unknown> & { type: string };
export type Widgets = Record<string, WidgetRecord>;
