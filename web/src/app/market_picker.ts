// The market picker: a full-screen dialog over every perpetual market, with categories, search, sorts,
// market caps and watchlist stars. Only the rows in view are built, so thousands of markets scroll freely.
import { errorText } from "../shell/error_text";
import "./picker.css";
import type { Invoke } from "../transport/api";
import { toast } from "../shell/boxes";
import { chartLinkMenu } from "../shell/chart_link";
import { elem } from "../shell/elem";
import type { Favourites } from "../shell/favourites";
import { fmtNum } from "../shell/format";
import { icon } from "../shell/icons";
import {
  applyCaps, changeText, isCapSort, marketCategories, marketSorts, nameRows, pickerRows, priceText, readMarkets, typedSymbol,
  type MarketRow,
} from "../shell/market_rows";
import { classLabels, noteSymbolClasses } from "../shell/symbols";

export interface PickerDeps {
  invoke: Invoke;
  favourites: Favourites;
}

const rowHeight = 50;
const pageRows = 30;
const spareRows = 3;
const nearEndRows = 4;
const reloadMs = 6000;
const capsDelayMs = 400;
const sortKey = "ms:sort";
const categoryKey = "ms:cat";

function stored(key: string, fallback: string, valid: (value: string) => boolean): string {
  try {
    const value = window.localStorage.getItem(key);
    return value !== null && valid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // a refused storage only forgets the choice
  }
}

export function openMarketPicker(deps: PickerDeps, current: string, onPick: (symbol: string) => void, title = "Select chart symbol"): () => void {
  let markets: MarketRow[] = [];
  let total = 0;
  let shownRows: MarketRow[] = [];
  let filtered: MarketRow[] = [];
  let shown = pageRows;
  let selected = 0;
  let caps: Record<string, number> | undefined;
  let capsAsked = false;
  let sort = stored(sortKey, "vol_desc", (value) => marketSorts.some((entry) => entry.id === value));
  let category = stored(categoryKey, "all", (value) => marketCategories.some((entry) => entry.id === value));
  const linked = !/watchlist/i.test(title);

  const field = elem("input", { class: "mp-search", type: "text", placeholder: "Search symbol or name (e.g. gold, nvidia)" });
  const sortSelect = elem("select", { title: "Order" }, ...marketSorts.map((entry) => elem("option", { value: entry.id, text: entry.label })));
  sortSelect.value = sort;
  const categories = elem("div", { class: "mp-cats" });
  const spacer = elem("div", { class: "mp-spacer" });
  const list = elem("div", { class: "mp-list" }, spacer);
  const footer = elem("div", { class: "mp-foot dim" });
  let failure = "";

  const close = () => {
    clearInterval(reloadTimer);
    clearTimeout(capsTimer);
    document.removeEventListener("keydown", onKey, true);
    backdrop.remove();
  };
  const pick = (symbol: string) => {
    close();
    onPick(symbol);
  };

  const fetchCaps = () => {
    if (capsAsked) return;
    capsAsked = true;
    deps.invoke("market_caps").then((answer) => {
      if (typeof answer !== "object" || answer === null) return;
      caps = answer as Record<string, number>;
      applyCaps(markets, caps);
      refilter(false);
    }, () => {});
  };

  const load = () => {
    deps.invoke("list_markets").then((answer) => {
      const previous = new Map(markets.flatMap((row) => (row.mcap === undefined ? [] : [[row.symbol, row.mcap] as const])));
      const rows = readMarkets(answer);
      noteSymbolClasses(rows);
      nameRows(rows);
      applyCaps(rows, caps ?? {}, previous);
      markets = rows;
      total = rows.length;
      failure = "";
      refilter(false);
    }, (error: unknown) => {
      failure = `Could not load markets: ${errorText(error)}`;
      renderFooter();
    });
  };

  function refilter(reset: boolean): void {
    const favourites = new Set(deps.favourites.list());
    filtered = pickerRows(markets, { query: field.value, category, sort, favourites });
    if (reset) {
      shown = pageRows;
      selected = 0;
      list.scrollTop = 0;
    }
    selected = Math.min(selected, Math.max(0, filtered.length - 1));
    renderRows();
  }

  function renderFooter(): void {
    if (failure) {
      footer.textContent = failure;
      return;
    }
    const count = Math.min(shown, filtered.length);
    let text = `${count} of ${filtered.length} shown`;
    if (filtered.length !== total) text += ` (${total} markets)`;
    if (count < filtered.length) text += " · scroll for more";
    if (isCapSort(sort) && !caps) text += " · loading market caps…";
    footer.textContent = text;
  }

  function rowEl(row: MarketRow, index: number): HTMLElement {
    const fav = deps.favourites.isFav(row.symbol);
    const star = elem("button", {
      class: `mp-star${fav ? " on" : ""}`,
      title: fav ? "Remove from watchlist" : "Add to watchlist",
      onClick: (event: MouseEvent) => {
        event.stopPropagation();
        toggleFavourite(row.symbol);
      },
    }, icon("star", 14));
    const el = elem(
      "div",
      {
        class: `mp-row${row.symbol === current ? " current" : ""}${index === selected ? " sel" : ""}`,
        style: { top: `${index * rowHeight}px` },
        onClick: () => pick(row.symbol),
        onMouseenter: () => {
          if (selected === index) return;
          selected = index;
          markSelected();
        },
      },
      star,
      elem("div", { class: "mp-sym" }, elem("b", { text: `${row.base.toLowerCase()}/usdt` }), row.name ? elem("small", { class: "dim", text: row.name }) : null),
      elem("span", { text: `${row.venue}f` }),
      elem("span", { class: "dim", text: classLabels[row.class] ?? "Crypto" }),
      elem("span", { class: "dim", text: "USD Perp" }),
      elem("span", { class: "mono", text: priceText(row.price) }),
      elem("span", { class: `mono ${row.change >= 0 ? "up" : "down"}`, text: changeText(row.change) }),
      elem("span", { class: "mono", text: `$${fmtNum(row.volume, 1)}` }),
      elem("span", { class: "mono", text: row.mcap === undefined ? "—" : `$${fmtNum(row.mcap, 1)}` }),
    );
    el.dataset.index = String(index);
    if (linked) chartLinkMenu(el, row.symbol);
    return el;
  }

  function toggleFavourite(symbol: string): void {
    const change = deps.favourites.isFav(symbol) ? Promise.resolve(deps.favourites.removeFav(symbol)) : deps.favourites.addFav(symbol);
    change.then(() => renderRows(), (error: unknown) => toast(errorText(error)));
  }

  function markSelected(): void {
    for (const el of list.querySelectorAll<HTMLElement>(".mp-row")) el.classList.toggle("sel", Number(el.dataset.index) === selected);
  }

  // Builds the rows from a few above the view to a few below it; nearing the end shows a page more.
  function renderRows(): void {
    const count = Math.min(shown, filtered.length);
    const top = list.scrollTop;
    const height = list.clientHeight || rowHeight * 10;
    if (count < filtered.length && top + height >= (count - nearEndRows) * rowHeight) {
      shown += pageRows;
      renderRows();
      return;
    }
    spacer.style.height = `${count * rowHeight}px`;
    const first = Math.max(0, Math.floor(top / rowHeight) - spareRows);
    const last = Math.min(count, Math.ceil((top + height) / rowHeight) + spareRows);
    shownRows = filtered.slice(first, last);
    list.replaceChildren(spacer, ...shownRows.map((row, offset) => rowEl(row, first + offset)));
    renderFooter();
  }

  function moveSelection(step: number): void {
    if (filtered.length === 0) return;
    selected = Math.max(0, Math.min(filtered.length - 1, selected + step));
    if (selected >= shown - nearEndRows) shown = Math.min(filtered.length, shown + pageRows);
    const rowTop = selected * rowHeight;
    if (rowTop < list.scrollTop) list.scrollTop = rowTop;
    else if (rowTop + rowHeight > list.scrollTop + list.clientHeight) list.scrollTop = rowTop + rowHeight - list.clientHeight;
    renderRows();
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      event.stopPropagation();
      moveSelection(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      const row = filtered[selected];
      if (row) pick(row.symbol);
      else if (field.value.trim()) pick(typedSymbol(field.value));
    }
  }

  function renderCategories(): void {
    categories.replaceChildren(...marketCategories.map((entry) =>
      elem("button", {
        class: entry.id === category ? "active" : null,
        text: entry.label,
        onClick: () => {
          category = entry.id;
          store(categoryKey, category);
          renderCategories();
          refilter(true);
        },
      })));
  }

  field.addEventListener("input", () => refilter(true));
  sortSelect.addEventListener("change", () => {
    sort = sortSelect.value;
    store(sortKey, sort);
    if (isCapSort(sort)) fetchCaps();
    refilter(true);
  });
  list.addEventListener("scroll", () => renderRows());
  renderCategories();

  const header = elem("div", { class: "mp-row mp-head dim" }, ...["", "Symbol", "Exchange", "Type", "Contract", "Price", "24H %", "24H Vol", "Market cap"].map((text) => elem("span", { text })));
  const dialog = elem(
    "div",
    { class: "mpicker" },
    elem("div", { class: "modal-head" }, elem("b", { text: title }), elem("span", { class: "sp" }), elem("button", { title: "Close", onClick: close }, icon("close", 14))),
    elem("div", { class: "mp-searchrow" }, icon("search", 14), field, sortSelect),
    categories,
    header,
    list,
    footer,
  );
  const backdrop = elem("div", {
    class: "backdrop mp-backdrop",
    onMousedown: (event: MouseEvent) => {
      if (event.target === backdrop) close();
    },
  }, dialog);
  (document.getElementById("modal-root") ?? document.body).append(backdrop);
  document.addEventListener("keydown", onKey, true);
  field.focus();
  renderRows();

  load();
  const reloadTimer = setInterval(load, reloadMs);
  const capsTimer = setTimeout(fetchCaps, isCapSort(sort) ? 0 : capsDelayMs);
  return close;
}
