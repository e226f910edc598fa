// The "Indicators" dialog: the catalogue without the side panels, searched by name and words, with
// favourites; a press on a row adds the entry to the active chart.
import { modal, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";
import { studyCatalogue, type CatalogueEntry, type CatalogueView } from "./catalogue";

export interface DialogDeps {
  doc(): Record<string, unknown>;
  saveSoon(): void;
}

const addedToastMs = 1800;

function favourites(doc: Record<string, unknown>): string[] {
  if (!Array.isArray(doc.favInd)) doc.favInd = [];
  return doc.favInd as string[];
}

export function matches(entry: CatalogueEntry, search: string): boolean {
  const words = search.trim().toLowerCase();
  return `${entry.name} ${entry.kw}`.toLowerCase().includes(words);
}

export function openIndicators(deps: DialogDeps): (() => void) | undefined {
  const view: CatalogueView | undefined = shellHooks.getView?.();
  if (!view) return undefined;
  let tab: "all" | "fav" = "all";
  const list = elem("div", { class: "indlist" });
  const search = elem("input", { type: "text", placeholder: "Search indicators…", onInput: () => drawList() });
  const tabs = elem("div", { class: "indtabs" });
  const drawTabs = () => tabs.replaceChildren(...(([["all", "All"], ["fav", "Favourites"]] as const).map(([id, label]) =>
    elem("button", { class: tab === id ? "indtab on" : "indtab", text: label, onClick: () => {
      tab = id;
      drawTabs();
      drawList();
    } }))));
  const row = (entry: CatalogueEntry, favs: string[]) => {
    const fav = favs.includes(entry.name);
    const star = elem("button", {
      class: fav ? "star on" : "star", title: fav ? "Remove from favourites" : "Add to favourites",
      onClick: (event: MouseEvent) => {
        event.stopPropagation();
        const list = favourites(deps.doc());
        if (fav) list.splice(list.indexOf(entry.name), 1);
        else list.push(entry.name);
        deps.saveSoon();
        drawList();
      },
    }, icon("star", 15));
    return elem("div", {
      class: "indrow", "data-name": entry.name,
      onClick: () => {
        entry.add();
        shellHooks.refreshTopbar?.();
        toast(`Added ${entry.name}`, addedToastMs);
      },
    }, elem("span", { class: "indname", text: entry.name }), elem("span", { class: "sp" }), star);
  };
  const drawList = () => {
    const favs = favourites(deps.doc());
    const shown = studyCatalogue(view).filter((e) => e.group !== "Panels" && matches(e, search.value) && (tab === "all" || favs.includes(e.name)));
    list.replaceChildren(...(shown.length > 0
      ? shown.map((e) => row(e, favs))
      : [elem("div", { class: "indempty dim", text: tab === "fav" ? "No favourites yet — click the star on any indicator." : "Nothing matches." })]));
  };
  drawTabs();
  drawList();
  const close = modal({
    title: "Indicators",
    body: elem("div", { class: "indbody" }, tabs, elem("div", { class: "indmain" }, elem("label", { class: "indsearch" }, icon("search", 14), search), list)),
    boxClass: "indmodal",
    backdropClass: "indback",
  });
  search.focus();
  return close;
}
