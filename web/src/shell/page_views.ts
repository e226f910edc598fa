// The pages a tool tab shows, by the tab's kind, and the one view each tab holds of its page. A kind mounts a
// view; the view is shown and hidden as its tab is switched to and away from, and disposed when its tab closes
// or changes kind. A kind without a built page says so.
import { elem } from "./elem";

export interface PageView {
  el: HTMLElement;
  show?(): void;
  hide?(): void;
  dispose?(): void;
  // a request another page made of this one, such as tickers to analyse
  run?(request: unknown): void;
}

export interface PageContext {
  name: string;
  // turns the tab into another kind (the new-tab page's choices)
  setKind(kind: string): void;
}

export interface PageKind {
  // the page fills the whole area instead of a centred column
  fill?: boolean;
  mount(context: PageContext): PageView;
}

const unbuiltPage = (): PageKind => ({
  mount: (context) => ({
    el: elem("div", { class: "chart-msg dim", text: `${context.name}: this page is not part of this build yet` }),
  }),
});

// The home page; the start-up adds the kinds of the built pages.
export function pageKinds(home: (setKind: (kind: string) => void) => HTMLElement): Map<string, PageKind> {
  return new Map<string, PageKind>([["home", { mount: (context) => ({ el: home(context.setKind) }) }]]);
}

interface Held {
  kind: string;
  view: PageView;
}

export class PageViews {
  private held = new Map<string, Held>();
  private shown: string | null = null;

  constructor(private kinds: Map<string, PageKind>) {}

  // The tab's view of its kind's page, shown in `host`; the view shown before is hidden first.
  show(tab: { id: string; kind: string; name: string }, context: PageContext, host: HTMLElement): PageView {
    const entry = this.kinds.get(tab.kind) ?? unbuiltPage();
    let held = this.held.get(tab.id);
    if (held && held.kind !== tab.kind) {
      this.drop(tab.id);
      held = undefined;
    }
    if (this.shown !== null && this.shown !== tab.id) this.hide();
    if (!held) {
      held = { kind: tab.kind, view: entry.mount(context) };
      this.held.set(tab.id, held);
    }
    host.classList.toggle("fill", entry.fill === true);
    host.replaceChildren(held.view.el);
    if (this.shown !== tab.id) {
      this.shown = tab.id;
      held.view.show?.();
    }
    return held.view;
  }

  // Hides the view shown, when the chart or nothing takes its place.
  hide(): void {
    const shown = this.shown === null ? undefined : this.held.get(this.shown);
    this.shown = null;
    shown?.view.hide?.();
  }

  // Disposes the views of tabs that are gone.
  keepOnly(liveIds: ReadonlySet<string>): void {
    for (const id of [...this.held.keys()]) if (!liveIds.has(id)) this.drop(id);
  }

  private drop(id: string): void {
    const held = this.held.get(id);
    if (!held) return;
    if (this.shown === id) this.hide();
    this.held.delete(id);
    held.view.dispose?.();
  }
}
