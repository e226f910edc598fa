// The tool rail at the left of the chart workspace: the cursor, the tool groups with their last chosen
// item, and the magnet, undo, redo, hide-all and remove-all buttons, all acting on the live layer.
import "./drawing.css";
import { confirmDialog, popover } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import { setTool, toolState } from "./tool_state";

interface Item {
  id: string;
  label: string;
  icon?: string;
}

interface Group {
  title: string;
  items: Item[];
}

export const railGroups: Group[] = [
  { title: "Lines", items: [
    { id: "trend", label: "Trend line" }, { id: "ray", label: "Ray" }, { id: "extended", label: "Extended line" },
    { id: "hline", label: "Horizontal line" }, { id: "hray", label: "Horizontal ray" }, { id: "vline", label: "Vertical line" },
  ] },
  { title: "Fibonacci", items: [{ id: "fibret", label: "Fib retracement" }, { id: "fibext", label: "Fib extension" }] },
  { title: "Volume", items: [
    { id: "avwap", label: "Anchored VWAP" }, { id: "frvp", label: "Fixed range volume profile" }, { id: "tpo", label: "TPO / market profile" },
  ] },
  { title: "Shapes", items: [{ id: "rect", label: "Rectangle / zone" }, { id: "brush", label: "Freehand / pencil" }] },
  { title: "Text", items: [{ id: "text", label: "Text label" }] },
  { title: "Measure", items: [{ id: "measure", label: "Measure (Shift + click on the chart)", icon: "ruler" }] },
];

const actions = new Set(["avwap"]);
const iconPx = 17;
const iconOf = (item: Item) => item.icon ?? item.id;

export interface RailDeps {
  // starts the anchored VWAP picker on the active chart
  anchoredVwap(): void;
}

export function buildDrawingRail(rail: HTMLElement, deps: RailDeps): void {
  const current = railGroups.map((group) => group.items[0]);
  let allHidden = false;
  const button = (title: string, name: string, fn: () => void) => elem("button", { title, onClick: fn }, icon(name, iconPx));

  const cursor = button("Cursor (Esc)", "cursor", () => {
    setTool(null);
    toolState.layer?.cancel();
  });
  const choose = (g: number, item: Item) => {
    current[g] = item;
    if (document.body.classList.contains("mobile")) {
      document.body.classList.remove("rail-open");
      window.dispatchEvent(new Event("kbw:rail"));
    }
    toolState.layer?.cancel();
    if (actions.has(item.id)) {
      setTool(null);
      deps.anchoredVwap();
    } else {
      setTool(item.id);
    }
    paintGroups();
  };
  const groups = railGroups.map((group, g) => {
    const main = elem("button", {
      class: "rail-main",
      onClick: () => {
        const item = current[g];
        if (toolState.tool === item.id) {
          setTool(null);
          toolState.layer?.cancel();
        } else choose(g, item);
      },
    });
    const wrap = elem("div", { class: "rail-grp", "data-group": group.title }, main);
    if (group.items.length > 1) {
      wrap.append(elem("button", {
        class: "rail-arrow",
        title: group.title,
        text: "▸",
        onClick: () => {
          const box = wrap.getBoundingClientRect();
          let close = () => {};
          const rows = group.items.map((item) => elem("div", {
            class: "rail-item",
            onClick: () => {
              close();
              choose(g, item);
            },
          }, icon(iconOf(item), 16), elem("span", { text: item.label })));
          close = popover({ x: box.right + 8, y: box.top - 6 }, elem("div", { class: "rail-pop" },
            elem("div", { class: "rail-head", text: group.title.toUpperCase() }), ...rows));
        },
      }));
    }
    return { wrap, main };
  });
  const paintGroups = () => {
    groups.forEach(({ wrap, main }, g) => {
      wrap.dataset.tip = current[g].label;
      main.title = current[g].label;
      main.replaceChildren(icon(iconOf(current[g]), iconPx));
    });
    refresh();
  };

  const magnet = button("Magnet: snap to OHLC", "magnet", () => {
    toolState.magnet = !toolState.magnet;
    refresh();
  });
  const hide = button("Hide / show all drawings", "eye", () => {
    allHidden = !allHidden;
    toolState.layer?.setAllHidden(allHidden);
    hide.replaceChildren(icon(allHidden ? "eyeoff" : "eye", iconPx));
  });
  const refresh = () => {
    magnet.classList.toggle("on", toolState.magnet);
    cursor.classList.toggle("on", !toolState.tool);
    groups.forEach(({ main }, g) => main.classList.toggle("on", railGroups[g].items.some((item) => item.id === toolState.tool)));
  };
  const sep = () => elem("div", { class: "rail-sep" });
  rail.replaceChildren(
    cursor, sep(), groups[0].wrap, groups[1].wrap, sep(), groups[2].wrap, sep(), groups[3].wrap, groups[4].wrap, groups[5].wrap,
    elem("div", { class: "rail-sp" }), sep(), magnet,
    button("Undo (Cmd/Ctrl+Z)", "undo", () => toolState.layer?.undo()),
    button("Redo (Shift+Cmd/Ctrl+Z)", "redo", () => toolState.layer?.redo()),
    hide,
    button("Remove all drawings", "trash", async () => {
      if (await confirmDialog("Remove all drawings on this tab?", "Remove")) toolState.layer?.clearAll();
    }),
  );
  toolState.onTool = refresh;
  paintGroups();
}
