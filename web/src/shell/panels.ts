// The side panels of a chart tab and the activity bar that shows and hides them. The panels' own views come
// with their own parts; until then each panel says plainly that it is not built.
import { contextMenu } from "./boxes";
import { elem } from "./elem";
import { icon } from "./icons";
import type { DockWorkspace, Panel } from "./workspace";

export const sidePanels: ReadonlyArray<Omit<Panel, "el">> = [
  { id: "dom", title: "DOM", icon: "list" },
  { id: "watch", title: "Watchlist", icon: "star" },
  { id: "tape", title: "Tape", icon: "tape" },
  { id: "stats", title: "Market data", icon: "chart" },
  { id: "signals", title: "Footprint signals", icon: "ctype_fp" },
  { id: "onchain", title: "Onchain", icon: "layers" },
];

export const panelToggles: ReadonlyArray<{ id: string; icon: string; name: string }> = [
  { id: "dom", icon: "list", name: "DOM (order book)" },
  { id: "watch", icon: "star", name: "Watchlist & stream health" },
  { id: "stats", icon: "chart", name: "Market data" },
  { id: "tape", icon: "tape", name: "Tape" },
  { id: "signals", icon: "ctype_fp", name: "Footprint signals" },
  { id: "onchain", icon: "layers", name: "Onchain alerts (this coin)" },
];

export function unbuiltPanel(panel: Omit<Panel, "el">): Panel {
  return { ...panel, el: elem("div", { class: "chart-msg dim", text: `${panel.title}: not part of this build yet` }) };
}

export function renderActivityBar(bar: HTMLElement, workspace: DockWorkspace, onAddWidget: (event: MouseEvent) => void): void {
  bar.replaceChildren(
    ...panelToggles.map((toggle) => {
      const open = workspace.isOpen(toggle.id);
      return elem(
        "button",
        {
          class: open ? "on" : "",
          title: `${open ? "Hide " : "Show "}${toggle.name}`,
          onClick: () => workspace.toggle(toggle.id),
        },
        icon(toggle.icon, 18),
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
): void {
  const items = [
    ...panelToggles.filter((toggle) => !workspace.isOpen(toggle.id)).map((toggle) => ({
      label: toggle.name,
      fn: () => workspace.open(toggle.id),
    })),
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
