// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { elem } from "./elem";
import { DockWorkspace } from "./workspace";

const panelIds = ["chart", "watch", "stats", "tape", "dom"];

function workspace() {
  const host = elem("div");
  host.getBoundingClientRect = () => ({ left: 0, top: 0, right: 1200, bottom: 800, width: 1200, height: 800 }) as DOMRect;
  document.body.replaceChildren(host);
  const onChange = vi.fn();
  const ws = new DockWorkspace(host, onChange, () => {}, "chart");
  for (const id of panelIds) ws.register({ id, title: id.toUpperCase(), icon: "chart", el: elem("div", { text: `${id} body` }) });
  ws.setLayout(undefined);
  return { host, ws, onChange };
}

const groupTabs = (host: HTMLElement) =>
  [...host.querySelectorAll(".tgroup")].map((group) => [...group.querySelectorAll(".dtab")].map((tab) => tab.textContent));
const tabEl = (host: HTMLElement, title: string) =>
  [...host.querySelectorAll<HTMLElement>(".dtab")].find((tab) => tab.textContent === title) as HTMLElement;

function press(target: HTMLElement, at = 0) {
  target.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 10, clientY: 10, bubbles: true }));
  window.dispatchEvent(new PointerEvent("pointerup", { button: 0, clientX: 10, clientY: 10, timeStamp: at } as PointerEventInit));
}

describe("docked tabs", () => {
  beforeEach(() => vi.useRealTimers());

  it("renders the default layout with the anchor unclosable", () => {
    const { host } = workspace();
    expect(groupTabs(host)).toEqual([["CHART"], ["WATCH", "STATS"], ["TAPE"]]);
    expect(tabEl(host, "CHART").querySelector(".x")).toBeNull();
    expect(tabEl(host, "TAPE").querySelector(".x")).not.toBeNull();
  });

  it("a press activates a tab and a second press on the re-rendered tab floats it", () => {
    const { host, ws, onChange } = workspace();
    press(tabEl(host, "STATS"));
    expect(host.querySelector(".dtab.active:not(:first-child)")?.textContent).toBe("STATS");
    expect(onChange).toHaveBeenCalledTimes(1);
    press(tabEl(host, "STATS"));
    expect(host.querySelector(".fwin .fhead")?.textContent).toBe("STATS");
    expect(ws.layout().floats.map((f) => f.id)).toEqual(["stats"]);
    expect(groupTabs(host)).toEqual([["CHART"], ["WATCH"], ["TAPE"]]);
  });

  it("the close mark takes a panel out and it can be opened again", () => {
    const { host, ws, onChange } = workspace();
    (tabEl(host, "TAPE").querySelector(".x") as HTMLElement).click();
    expect(groupTabs(host)).toEqual([["CHART"], ["WATCH", "STATS"]]);
    expect(onChange).toHaveBeenCalled();
    ws.close("chart");
    expect(ws.isOpen("chart")).toBe(true);
    ws.open("tape");
    expect(groupTabs(host)).toEqual([["CHART"], ["WATCH", "STATS", "TAPE"]]);
  });

  it("a stored layout loses unknown ids and floats of unknown panels", () => {
    const { host, ws } = workspace();
    ws.setLayout({
      v: 2,
      root: { t: "split", dir: "row", w: 1, children: [{ t: "tabs", tabs: ["chart"], active: "chart", w: 2 }, { t: "tabs", tabs: ["gone"], active: "gone", w: 1 }, { t: "tabs", tabs: ["dom"], active: "dom", w: 1 }] },
      floats: [{ id: "ghost", x: 1, y: 1, w: 300, h: 200, z: 50 }, { id: "tape", x: 1, y: 1, w: 300, h: 200, z: 12 }],
    });
    expect(groupTabs(host)).toEqual([["CHART"], ["DOM"]]);
    expect(ws.layout().floats.map((f) => f.id)).toEqual(["tape"]);
  });

  it("settings windows cascade and are never stored", () => {
    const { host, ws } = workspace();
    const closers = [0, 1, 2, 3].map(() => ws.openTemp({ title: "Settings", icon: "settings", el: elem("div") }));
    const wins = [...host.querySelectorAll<HTMLElement>(".fwin")];
    expect(parseFloat(wins[0].style.left) - parseFloat(wins[3].style.left)).toBe(78);
    expect(parseFloat(wins[3].style.top) - parseFloat(wins[0].style.top)).toBe(78);
    expect(ws.layout().floats).toEqual([]);
    closers.forEach((close) => close());
    expect(host.querySelectorAll(".fwin")).toHaveLength(0);
  });
});

describe("phone rendering", () => {
  it("shows only the current page without a tab strip, and only registered pages", () => {
    const { host, ws } = workspace();
    ws.setMobile(true);
    expect(host.querySelectorAll(".dbody")).toHaveLength(1);
    expect(host.querySelector(".dtabs")).toBeNull();
    expect(host.textContent).toBe("chart body");
    ws.showPage("tape");
    expect(host.textContent).toBe("tape body");
    ws.showPage("nothing");
    expect(ws.currentPage()).toBe("tape");
  });
});
