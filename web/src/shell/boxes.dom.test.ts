// @vitest-environment happy-dom
// Escape and the floating boxes: every dialog and popover has a keyboard way out, the one opened last first.
import { afterEach, describe, expect, it } from "vitest";
import { confirmDialog, contextMenu, modal, popover } from "./boxes";
import { elem } from "./elem";

const escape = () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
const enter = () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
const open = () => [...document.querySelectorAll(".modal-head span:first-child, .popover")].map((box) => box.textContent);

afterEach(() => {
  escape();
  escape();
  document.body.replaceChildren();
});

describe("Escape closes floating boxes", () => {
  it.each([
    ["a dialog", () => void modal({ title: "New alert", body: elem("div") }), ["New alert"]],
    ["a popover", () => void popover({ x: 10, y: 10 }, elem("div", { text: "venues" })), ["venues"]],
    ["a dialog over a dialog, the upper first", () => {
      modal({ title: "Alerts", body: elem("div") });
      modal({ title: "New alert", body: elem("div") });
    }, ["Alerts", "New alert"]],
    ["a popover over a dialog, the popover first", () => {
      modal({ title: "Indicators", body: elem("div") });
      popover({ x: 10, y: 10 }, elem("div", { text: "colour" }));
    }, ["Indicators", "colour"]],
  ])("%s", (_name, build, shown) => {
    build();
    expect(open()).toEqual(shown);
    for (let left = shown.length - 1; left >= 0; left--) {
      escape();
      expect(open()).toEqual(shown.slice(0, left));
    }
  });

  it("a box closed by its button leaves Escape to the box under it", () => {
    modal({ title: "Alerts", body: elem("div") });
    const closeEditor = modal({ title: "New alert", body: elem("div") });
    closeEditor();
    escape();
    expect(open()).toEqual([]);
  });

  it.each([
    ["Escape", escape, false],
    ["Enter", enter, true],
  ])("a confirmation answers %s with %s and closes", async (_key, press, answer) => {
    const asked = confirmDialog("Delete?");
    press();
    expect(await asked).toBe(answer);
    expect(open()).toEqual([]);
  });
});

describe("menus", () => {
  it("write an item's icon before its label, and a plain item as its label only", () => {
    const close = contextMenu(0, 0, [{ label: "✓ Line chart", icon: "ctype_line" }, { label: "Open in new tab" }]);
    const items = [...document.querySelectorAll(".menu.mroot .mitem")].map((item) => [item.firstElementChild?.tagName.toLowerCase() ?? null, item.textContent]);
    expect(items).toEqual([["svg", "✓ Line chart"], [null, "Open in new tab"]]);
    close();
  });
});
