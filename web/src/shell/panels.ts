// The side panels of a chart tab, one entry each, and the activity bar that shows and hides them. An entry
// mounts its view the first time its panel is shown; the view is shown and hidden as its dock tab comes to
// the front or goes behind another, and disposed when the panel is closed (a panel opened again mounts
// again). Entries whose views are not built yet say so plainly.
import type { Invoke } from "../transport/api";
import { contextMenu, type MenuItem } from "./boxes";
import { elem } from "./elem";
import { icon } from "./icons";
import type { PageBus } from "./page_bus";
import type { DockWorkspace, Panel } from "./workspace";

export interface PanelView {
  el: HTMLElement;
  // shown: start polling and drawing
  show?(): void;
  // behind another dock tab or off screen: stop polling
  hide?(): void;
  // closed: release everything; the view is not used again
  dispose?(): void;
}

// What a panel's view is given: the back end's commands and the page's events. A listener belongs to the
// view: it goes when the view is disposed. The chart view and other parts are reached through shellHooks.
export interface PanelContext<Events = unknown> {
  invoke: Invoke;
  listen<Name extends keyof Events>(event: Name, handler: (payload: Events[Name]) => void): void;
  // as listen, and at once with the event's last payload if the page has sent one
  follow<Name extends keyof Events>(event: Name, handler: (payload: Events[Name]) => void): void;
}

export interface PanelKind<Events = unknown> {
  id: string;
  // the dock tab's title
  title: string;
  icon: string;
  // the activity bar's and the add-widget menu's name
  name: string;
  mount(context: PanelContext<Events>): PanelView;
}

export type PanelMount<Events> = (context: PanelContext<Events>) => PanelView;

const notBuiltView = (title: string): PanelView => ({ el: elem("div", { class: "chart-msg dim", text: `${title}: not part of this build yet` }) });

// Every side panel, in the activity bar's order: id, dock title, icon and the activity bar's name.
const panelInfo: ReadonlyArray<[id: string, title: string, icon: string, name: string]> = [
  ["dom", "DOM", "list", "DOM (order book)"],
  ["watch", "Watchlist", "star", "Watchlist & stream health"],
  ["stats", "Market data", "chart", "Market data"],
  ["tape", "Tape", "tape", "Tape"],
  ["signals", "Footprint signals", "ctype_fp", "Footprint signals"],
  ["onchain", "Onchain", "layers", "Onchain alerts (this coin)"],
];

// Each mount builds the panel's view afresh. A panel without a view says plainly that it is not built.
export function sidePanelKinds<Events>(mounts: Readonly<Record<string, PanelMount<Events>>>): PanelKind<Events>[] {
  return panelInfo.map(([id, title, iconName, name]) => ({
    id, title, icon: iconName, name, mount: (context) => mounts[id]?.(context) ?? notBuiltView(title),
  }));
}

export const panelKinds: readonly PanelKind[] = sidePanelKinds({});

interface Mounted {
  view: PanelView;
  shown: boolean;
  // the unsubscribers of the view's listeners
  listeners: Array<() => void>;
}

// The panels' views in one workspace. `sync` runs after every render of the workspace: a panel is shown
// while its element is in the page.
export class SidePanels<Events = unknown> {
  private hosts = new Map<string, HTMLElement>();
  private mounted = new Map<string, Mounted>();

  constructor(
    private kinds: readonly PanelKind<Events>[],
    private page: { invoke: Invoke; bus: PageBus<Events> },
  ) {}

  private mount(kind: PanelKind<Events>): Mounted {
    const { invoke, bus } = this.page;
    const listeners: Array<() => void> = [];
    const listen: PanelContext<Events>["listen"] = (event, handler) => void listeners.push(bus.on(event, handler));
    const context: PanelContext<Events> = {
      invoke,
      listen,
      follow: (event, handler) => {
        listen(event, handler);
        if (bus.has(event)) handler(bus.last(event) as Events[typeof event]);
      },
    };
    return { view: kind.mount(context), shown: false, listeners };
  }

  register(workspace: DockWorkspace): void {
    for (const kind of this.kinds) {
      const host = elem("div", { class: "panel-host" });
      this.hosts.set(kind.id, host);
      const panel: Panel = { id: kind.id, title: kind.title, icon: kind.icon, el: host };
      workspace.register(panel);
    }
  }

  sync(workspace: DockWorkspace): void {
    for (const kind of this.kinds) {
      const host = this.hosts.get(kind.id);
      if (!host) continue;
      let mounted = this.mounted.get(kind.id);
      if (!workspace.isOpen(kind.id)) {
        if (mounted) this.dispose(kind.id, mounted);
        continue;
      }
      const visible = host.isConnected;
      if (visible && !mounted) {
        mounted = this.mount(kind);
        this.mounted.set(kind.id, mounted);
        host.replaceChildren(mounted.view.el);
      }
      if (!mounted || visible === mounted.shown) continue;
      mounted.shown = visible;
      if (visible) mounted.view.show?.();
      else mounted.view.hide?.();
    }
  }

  private dispose(id: string, mounted: Mounted): void {
    this.mounted.delete(id);
    if (mounted.shown) mounted.view.hide?.();
    for (const unsubscribe of mounted.listeners) unsubscribe();
    mounted.view.dispose?.();
    this.hosts.get(id)?.replaceChildren();
  }
}

export function renderActivityBar(bar: HTMLElement, workspace: DockWorkspace, onAddWidget: (event: MouseEvent) => void): void {
  bar.replaceChildren(
    ...panelKinds.map((kind) => {
      const open = workspace.isOpen(kind.id);
      return elem(
        "button",
        {
          class: open ? "on" : "",
          title: `${open ? "Hide " : "Show "}${kind.name}`,
          onClick: () => workspace.toggle(kind.id),
        },
        icon(kind.icon, 18),
      );
    }),
    elem("span", { class: "sp" }),
    elem("button", { title: "Add widget", onClick: onAddWidget }, icon("plus", 18)),
  );
}

// Opens the add-widget menu next to the pressed element, or at the pointer. The chart's pane kinds join the
// menu with the chart view.
export function addWidgetMenu(
  workspace: DockWorkspace,
  resetLayout: () => void,
  event?: MouseEvent,
  at?: { x: number; y: number },
  paneItems: MenuItem[] = [],
): void {
  const items = [
    ...panelKinds.filter((kind) => !workspace.isOpen(kind.id)).map((kind) => ({
      label: kind.name,
      fn: () => workspace.open(kind.id),
    })),
    ...paneItems,
    { label: "Reset layout", fn: resetLayout },
  ];
  const pressed = event?.currentTarget instanceof Element ? event.currentTarget.getBoundingClientRect() : undefined;
  let point = at ?? { x: event?.clientX ?? 16, y: event?.clientY ?? 120 };
  if (pressed) {
    point = window.innerWidth - pressed.left <= 80
      ? { x: pressed.left - 230, y: Math.max(8, pressed.bottom - 34 * items.length) }
      : { x: pressed.left, y: pressed.bottom + 6 };
  }
  contextMenu(point.x, point.y, items);
}
