// The news card: Telegram channels, BWEnews and Tree of Alpha, newest first.
import { popover } from "../shell/boxes";
import { coinLink } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { WidgetRecord } from "./catalogue";
import { openLink } from "./feed_host";
import { fmtAge } from "./formats";
import { openChannelPopover } from "./channel_popover";
import { drawRunningList } from "./running_list";
import { openNewsSources } from "./news_sources";
import { newsEmptyText, readSettings, type NewsSettings } from "./news_settings";
import type { Row } from "./stores";
import { emptyNote, widgetHead, type Card, type CardDeps } from "./widget";

const sources = [
  { src: "all", label: "All" },
  { src: "listings", label: "Listings" },
  { src: "tg", label: "Telegram" },
  { src: "bwe", label: "BWEnews" },
  { src: "tree", label: "Tree" },
];
const ageRefreshMs = 30_000;
// While the card has no item, how often it reads the sources' statuses to say why.
const statusReadMs = 5_000;
const shownCoins = 4;

export function newsShown(item: Row, srcs: string, coinsOnly: boolean): boolean {
  const bySource = srcs === "all" || (srcs === "listings" ? Boolean(item.tag) : item.src === srcs);
  return bySource && (!coinsOnly || (Array.isArray(item.coins) && item.coins.length > 0));
}

export const newsTooltip = (item: Row) => (item.body ? `${String(item.title)}\n\n${String(item.body)}` : String(item.title ?? ""));

export function newsCard(record: WidgetRecord, save: () => void, { host, stores }: CardDeps): Card {
  record.srcs ??= "all";
  record.coinsOnly ??= false;
  const list = elem("div", { class: "ow-list" });
  const chips = elem("div", { class: "ow-chips" });
  let kept: Row[] = [];
  let sourcesNow: NewsSettings | null = null;

  const item = (data: Row, isFresh: boolean) => {
    const ts = Number(data.ts);
    const coins = Array.isArray(data.coins) ? data.coins.slice(0, shownCoins).map((symbol) => coinLink(String(symbol))) : [];
    return elem(
      "div",
      {
        class: `ow-ev on-item${data.tag ? " tagged" : ""}${isFresh ? " fresh" : ""}`,
        title: newsTooltip(data),
        onClick: () => openLink(host, String(data.url ?? "")),
      },
      elem(
        "div",
        { class: "on-meta" },
        elem("span", { class: "dim on-age", "data-ts": ts, text: fmtAge(ts) }),
        elem("span", { class: "on-src", text: String(data.src_name ?? "") }),
        data.tag ? elem("span", { class: data.tag === "listing" ? "on-tag tl-up" : "on-tag tl-down", text: data.tag === "listing" ? "LISTING" : "DELISTING" }) : null,
        ...coins,
      ),
      elem("div", { class: "on-title", text: String(data.title ?? "") }),
    );
  };
  const shown = (data: Row) => newsShown(data, String(record.srcs), Boolean(record.coinsOnly));
  const draw = (fresh?: Row) =>
    drawRunningList(list, kept, fresh, shown, item, () =>
      emptyNote(kept.length > 0 ? "Nothing matches the filter" : newsEmptyText(sourcesNow)),
    );

  const drawChips = () =>
    chips.replaceChildren(
      ...sources.map(({ src, label }) =>
        elem("button", {
          class: record.srcs === src ? "ow-chip on" : "ow-chip",
          text: label,
          onClick: () => {
            record.srcs = src;
            save();
            drawChips();
            draw();
          },
        }),
      ),
    );

  const openSettings = (event: MouseEvent) => {
    const box = elem("input", {
      type: "checkbox",
      checked: Boolean(record.coinsOnly),
      onChange: () => {
        record.coinsOnly = box.checked;
        save();
        draw();
      },
    });
    const close = popover(
      { x: event.clientX - 240, y: event.clientY + 10 },
      elem(
        "div",
        { class: "ow-pop" },
        elem("label", { class: "on-check" }, box, elem("span", { text: "Only news naming a Binance futures coin" })),
        elem("button", {
          class: "on-wide",
          text: "News sources…",
          onClick: () => {
            close();
            void openNewsSources(host);
          },
        }),
      ),
    );
  };

  const channel = elem(
    "button",
    { class: "ow-btn", title: "Add or remove Telegram channels", onClick: (event: MouseEvent) => void openChannelPopover(host, event) },
    icon("plus", 12),
    "Channel",
  );
  const readSources = () => {
    if (kept.length > 0) return;
    host.api.feedsNewsGet().then(
      (reply) => {
        const before = newsEmptyText(sourcesNow);
        sourcesNow = readSettings(reply);
        if (kept.length === 0 && newsEmptyText(sourcesNow) !== before) draw();
      },
      () => {},
    );
  };
  drawChips();
  draw();
  readSources();
  const unsubscribe = stores.news().subscribe((rows, fresh) => {
    kept = rows;
    draw(fresh);
  });
  const el = elem("div", { class: "ow-card" }, widgetHead("News", [channel], openSettings), chips, list);
  const ages = setInterval(() => {
    if (!el.isConnected) return;
    for (const age of el.querySelectorAll<HTMLElement>(".on-age")) age.textContent = fmtAge(Number(age.dataset.ts));
  }, ageRefreshMs);
  const statuses = setInterval(() => el.isConnected && readSources(), statusReadMs);
  return {
    el,
    destroy: () => {
      unsubscribe();
      clearInterval(ages);
      clearInterval(statuses);
    },
  };
}
