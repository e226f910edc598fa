// The "Past unlocks" card: a search over every coin with unlocks, and the chosen coin's unlock page. Only the
// latest load is drawn, and the data's "unlocks" event reloads it in place.
import { errorText } from "../shell/error_text";
import "./unlocks.css";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { WidgetRecord } from "./catalogue";
import { coinIcon } from "./coin_icon";
import { coinViewBody, readCoinView } from "./coin_view";
import { marketChart, readMarket } from "./market_chart";
import { fmtRelative } from "./unlock_formats";
import { matchCoins, nextPicks, readCoins, type UnlockCoin } from "./unlock_coin_rules";
import type { Card, CardDeps } from "./widget";

const blurCloseMs = 150;

export function unlockCoinCard(record: WidgetRecord, save: () => void, { host, stores }: CardDeps): Card {
  let coins: UnlockCoin[] = [];
  let sequence = 0;
  let destroyed = false;
  let watcher: ResizeObserver | undefined;
  const drop = elem("div", { class: "ul-drop" });
  const input = elem("input", {
    type: "text",
    placeholder: "Search any coin's unlocks: ticker or name",
    onInput: () => drawDrop(),
    onFocus: () => drawDrop(),
    onBlur: () => setTimeout(() => drop.replaceChildren(), blurCloseMs),
    onKeydown: (event: KeyboardEvent) => {
      if (event.key === "Enter") {
        const first = matchCoins(coins, input.value)[0];
        if (first) choose(first);
      } else if (event.key === "Escape") {
        input.value = "";
        drop.replaceChildren();
      }
    },
  });
  const body = elem("div", { class: "ul-body" });

  function drawDrop(): void {
    const matches = matchCoins(coins, input.value);
    if (input.value.trim() !== "" && matches.length === 0) {
      drop.replaceChildren(elem("div", { class: "dim ul-option", text: "No cliff unlocks on record for that (DefiLlama's list)" }));
      return;
    }
    drop.replaceChildren(
      ...matches.map((coin) =>
        elem(
          "div",
          {
            class: "ul-option",
            onMousedown: (event: MouseEvent) => {
              event.preventDefault();
              choose(coin);
            },
          },
          coinIcon(coin.slug, coin.coin, 22),
          elem("b", { text: coin.coin }),
          elem("span", { class: "dim", text: coin.name }),
          elem("span", { class: "sp" }),
          elem("span", { class: "dim", text: coin.next > 0 ? fmtRelative(coin.next) : "no upcoming" }),
        ),
      ),
    );
  }

  function choose(coin: UnlockCoin): void {
    record.uSlug = coin.slug;
    save();
    input.value = "";
    drop.replaceChildren();
    input.blur();
    void load(false);
  }

  function drawPicks(): void {
    const picks = nextPicks(coins);
    body.replaceChildren(
      elem("p", { class: "dim", text: "Search a coin above to see all its unlocks and how the price moved around past ones." }),
      ...(picks.length > 0
        ? [
            elem("div", { class: "ow-label", text: "Next unlocks" }),
            elem("div", { class: "ow-chips" }, ...picks.map((coin) => elem("button", { class: "ow-chip on", text: `$${coin.coin} · ${fmtRelative(coin.next)}`, onClick: () => choose(coin) }))),
          ]
        : []),
    );
  }

  const readCoinList = () =>
    stores
      .unlockCoins()
      .get()
      .then(
        (list) => {
          if (destroyed) return;
          coins = readCoins(list);
          if (!record.uSlug) drawPicks();
        },
        () => {},
      );

  async function load(inPlace: boolean): Promise<void> {
    const slug = String(record.uSlug ?? "");
    const mine = ++sequence;
    const current = () => !destroyed && mine === sequence;
    if (!inPlace) body.replaceChildren(elem("div", { class: "ow-empty", text: "Loading…" }));
    let raw: unknown;
    try {
      raw = await host.api.feedsUnlockCoin(slug);
    } catch (error) {
      if (current()) body.replaceChildren(elem("div", { class: "ow-empty", text: `Could not load this coin (${errorText(error)}). Search another one above.` }));
      return;
    }
    if (!current()) return;
    const view = readCoinView(raw);
    const market = elem("div", { class: "ul-market-slot" });
    const scroll = body.scrollTop;
    watcher?.disconnect();
    body.replaceChildren(coinViewBody(host, view, market));
    if (inPlace) body.scrollTop = scroll;
    if (!view.symbol) {
      market.replaceChildren(elem("div", { class: "ow-empty", text: `${view.coin} has no Binance futures contract, so there is no funding or long/short data.` }));
      return;
    }
    market.replaceChildren(elem("div", { class: "ow-empty", text: "Loading…" }));
    try {
      const data = readMarket(await host.api.feedsUnlockMarket(slug));
      if (!current()) return;
      const chart = marketChart(data);
      market.replaceChildren(chart.el);
      chart.fit(market.clientWidth);
      if (typeof ResizeObserver !== "undefined") {
        watcher = new ResizeObserver(() => chart.fit(market.clientWidth));
        watcher.observe(market);
      }
    } catch (error) {
      if (current()) market.replaceChildren(elem("div", { class: "ow-empty", text: `Could not load (${errorText(error)})` }));
    }
  }

  const stopListening = host.listen("unlocks", () => {
    if (destroyed) return;
    stores.unlockCoins().reset();
    void readCoinList();
    if (record.uSlug) void load(true);
    else drawPicks();
  });

  void readCoinList();
  if (record.uSlug) void load(false);
  else drawPicks();
  const el = elem(
    "div",
    { class: "ow-card ul-coin-card" },
    elem("div", { class: "ul-find" }, elem("div", { class: "ul-find-box" }, icon("search", 14), input), drop),
    body,
  );
  return {
    el,
    destroy: () => {
      destroyed = true;
      watcher?.disconnect();
      void Promise.resolve(stopListening).then((off) => typeof off === "function" && off());
    },
  };
}
