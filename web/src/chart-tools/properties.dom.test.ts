// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { buttonNamed, fakeFloats, lastFloat, tabNamed } from "../settings/float_host.testing";
import { newDrawing, type Drawing } from "./drawing";
import { openDrawingProperties } from "./properties";
import { toolState, type ToolLayer } from "./tool_state";

let edits = 0;
const layer: ToolLayer = {
  cancel: () => {}, undo: () => {}, redo: () => {}, setAllHidden: () => {}, clearAll: () => {}, syncCursor: () => {},
  edited: () => void edits++,
  hitTest: () => null,
};

function fib(): Drawing {
  const d = newDrawing("fibret", { t: 1000, p: 10 });
  d.pts.push({ t: 2000, p: 20 });
  return d;
}

const tabs = (el: ParentNode) => [...el.querySelectorAll(".dp-tab")].map((t) => t.textContent);
const rowSwitch = (el: ParentNode, label: string) => {
  const row = [...el.querySelectorAll(".dp-row")].find((r) => r.firstElementChild?.textContent === label);
  return row?.querySelector<HTMLButtonElement>(".sw") ?? null;
};
const menuItem = (label: string) => [...document.querySelectorAll<HTMLElement>(".menu .mitem")].find((m) => m.textContent === label)!;
const toasts = () => [...document.querySelectorAll(".toast")].map((t) => t.textContent);

describe("drawing properties", () => {
  beforeEach(() => {
    edits = 0;
    toolState.layer = layer;
  });

  it("offers the tabs of the type under its title", () => {
    const opened = fakeFloats();
    openDrawingProperties(fib(), { doc: () => ({}) });
    expect(lastFloat(opened).panel.title).toBe("Fibonacci retracement Settings");
    expect(tabs(lastFloat(opened).panel.el)).toEqual(["General", "Style", "Fibonacci", "Levels"]);
    openDrawingProperties(newDrawing("frvp", { t: 0, p: 0 }), { doc: () => ({}) });
    expect(tabs(lastFloat(opened).panel.el)).toEqual(["General", "Style", "Profile"]);
    openDrawingProperties(newDrawing("ray", { t: 0, p: 0 }), { doc: () => ({}) });
    tabNamed(lastFloat(opened).panel.el, "Style").click();
    expect(rowSwitch(lastFloat(opened).panel.el, "Extend left")).toBeNull();
  });

  it("reverses the direction by swapping the first two points, and twice restores them", () => {
    const opened = fakeFloats();
    const d = fib();
    const before = structuredClone(d.pts);
    openDrawingProperties(d, { doc: () => ({}) });
    const el = lastFloat(opened).panel.el;
    tabNamed(el, "Fibonacci").click();
    rowSwitch(el, "Reverse direction")!.click();
    expect(d.pts).toEqual([before[1], before[0]]);
    rowSwitch(el, "Reverse direction")!.click();
    expect([d.pts, d.reversed, edits]).toEqual([before, false, 2]);
  });

  it("adds and removes levels, and applies a template only once one is saved", () => {
    const opened = fakeFloats();
    const doc: Record<string, unknown> = {};
    const d = fib();
    openDrawingProperties(d, { doc: () => doc });
    const el = lastFloat(opened).panel.el;
    tabNamed(el, "Levels").click();
    buttonNamed(el, "Add level").click();
    expect(d.fib!.levels.at(-1)).toEqual({ v: 0.5, color: "#888888", on: true });
    expect(el.querySelectorAll('button[title="Remove level"]').length).toBe(10);
    el.querySelector<HTMLButtonElement>('button[title="Remove level"]')!.click();
    expect(d.fib!.levels.length).toBe(9);

    const before = structuredClone(d);
    buttonNamed(el, "Templates").click();
    menuItem("Apply default").click();
    expect(toasts()).toContain("No template saved yet");
    expect(d).toEqual(before);

    d.color = "#123456";
    buttonNamed(el, "Templates").click();
    menuItem("Save as default for Fibonacci retracement").click();
    expect(toasts()).toContain("Template saved");
    d.color = "#ffffff";
    buttonNamed(el, "Templates").click();
    menuItem("Apply default").click();
    expect(d.color).toBe("#123456");
  });
});
