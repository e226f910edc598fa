// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyPalette } from "../shell/color";
import { darkPalette } from "../shell/themes";
import { buttonNamed, controlOf, fakeFloats, lastFloat, tabNamed, typeInto, type OpenedFloat } from "./float_host.testing";
import { settingsRows } from "./settings_rows";
import { openSettingsWindow, openTabbedPanel } from "./settings_window";
import { openOverlaySettings, openStudySettings } from "./study_settings";

const section = (id: string, text = id) => ({ id, label: id.toUpperCase(), icon: "func", render: (c: HTMLElement) => c.append(text) });

let floats: OpenedFloat[];

beforeEach(() => {
  floats = fakeFloats();
  document.documentElement.style.cssText = "";
  applyPalette(darkPalette);
});

describe("tabbed settings window", () => {
  it("sizes itself by its sections, drops empty entries and hides the column for one section", () => {
    const one = openSettingsWindow({ title: "One", sections: [section("a"), null, false] });
    expect([lastFloat(floats).width, lastFloat(floats).height]).toEqual([460, 500]);
    expect(one.el.querySelector<HTMLElement>(".dp-nav")!.hidden).toBe(true);
    expect(lastFloat(floats).panel).toMatchObject({ title: "One", icon: "settings" });
    const two = openSettingsWindow({ title: "Two", sections: [section("a"), section("b")] });
    expect([lastFloat(floats).width, lastFloat(floats).height]).toEqual([600, 500]);
    expect(two.el.querySelector<HTMLElement>(".dp-nav")!.hidden).toBe(false);
    openSettingsWindow({ title: "Sized", sections: [section("a")], width: 620, height: 540 });
    expect([lastFloat(floats).width, lastFloat(floats).height]).toEqual([620, 540]);
  });

  it("opens at the section last shown under its key while that section still exists", () => {
    const sections = [section("a", "first"), section("b", "second")];
    const first = openSettingsWindow({ title: "T", key: "mem-a", sections });
    expect(first.el.querySelector(".dp-sec")!.textContent).toBe("first");
    tabNamed(first.el, "B").click();
    expect(first.el.querySelector(".dp-tab.on")!.textContent).toBe("B");
    first.close();
    expect(openSettingsWindow({ title: "T", key: "mem-a", sections }).el.querySelector(".dp-sec")!.textContent).toBe("second");
    expect(openSettingsWindow({ title: "T", key: "mem-a", sections: [section("a", "first")] }).el.querySelector(".dp-sec")!.textContent).toBe("first");
    // the title is the key when none is given
    tabNamed(openSettingsWindow({ title: "Untitled key", sections }).el, "B").click();
    expect(openSettingsWindow({ title: "Untitled key", sections }).el.querySelector(".dp-sec")!.textContent).toBe("second");
  });

  it("closes on a button press unless its action answers false, and redraws the section", () => {
    let count = 0;
    const onClose = vi.fn();
    const win = openSettingsWindow({
      title: "B", onClose,
      sections: [{ id: "a", label: "A", icon: "func", render: (c) => c.append(String(++count)) }],
      buttons: [{ label: "Stay", onClick: () => false }, { label: "Done", primary: true }],
    });
    expect(buttonNamed(win.el, "Done").className).toBe("dp-save");
    expect(buttonNamed(win.el, "Stay").className).toBe("dp-close");
    buttonNamed(win.el, "Stay").click();
    expect(lastFloat(floats).closed).toBe(false);
    win.redraw();
    expect(win.el.querySelector(".dp-sec")!.textContent).toBe("2");
    buttonNamed(win.el, "Done").click();
    expect(lastFloat(floats).closed).toBe(true);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("the older window always shows its tabs, starts at the first and has the fixed buttons", () => {
    const seen: string[] = [];
    const win = openTabbedPanel("Old", [["x", "X", "bars"]], (id, form) => {
      seen.push(id);
      form.append(id);
    });
    expect([lastFloat(floats).width, lastFloat(floats).height]).toEqual([580, 480]);
    expect(win.el.querySelector<HTMLElement>(".dp-nav")!.hidden).toBe(false);
    expect([...win.el.querySelectorAll(".dp-foot button")].map((b) => b.textContent)).toEqual(["Close", "Save settings"]);
    buttonNamed(win.el, "Save settings").click();
    expect(lastFloat(floats).closed).toBe(true);
    expect(seen).toEqual(["x"]);
  });
});

describe("row controls", () => {
  it("a stepper clamps typed numbers and steps, and ignores text that is no number", () => {
    let value = 5;
    const changed = vi.fn();
    const rows = settingsRows(changed);
    const stepper = rows.num(() => value, (v) => (value = v), 0.5, 1, 6);
    const box = stepper.querySelector("input")!;
    const cases: Array<[string, number]> = [["3.5", 3.5], ["40", 6], ["-2", 1], ["abc", 1], ["", 1]];
    for (const [typed, expected] of cases) {
      typeInto(box, typed);
      expect(value).toBe(expected);
      expect(box.value).toBe(String(expected));
    }
    expect(changed).toHaveBeenCalledTimes(3);
    const [minus, , plus] = [...stepper.children] as HTMLElement[];
    minus.click();
    expect(value).toBe(1);
    for (let i = 0; i < 12; i++) plus.click();
    expect(value).toBe(6);
    const tenths = settingsRows(() => {});
    let fine = 0.1;
    tenths.num(() => fine, (v) => (fine = v), 0.1, 0, 1).querySelectorAll("button")[1].click();
    expect(fine).toBe(0.2);
  });

  it("a toggle flips, a disabled row is marked, select and text apply their choice", () => {
    const changed = vi.fn();
    const rows = settingsRows(changed);
    let on = false;
    const sw = rows.toggle(() => on, (v) => (on = v));
    sw.click();
    expect([on, sw.classList.contains("on")]).toEqual([true, true]);
    expect(rows.row("Label", sw, true).className).toBe("dp-row dis");
    let choice = "b";
    const select = rows.select([["a", "A"], ["b", "B"]], () => choice, (v) => (choice = v)) as HTMLSelectElement;
    expect(select.value).toBe("b");
    typeInto(select, "a");
    let name = "x";
    typeInto(rows.text(() => name, (v) => (name = v)) as HTMLInputElement, "y");
    expect([choice, name]).toEqual(["a", "y"]);
    expect(changed).toHaveBeenCalledTimes(3);
  });
});

describe("windows built from field lists", () => {
  const view = () => ({ ws: { id: "t", name: "t", symbol: "BTCUSDT" } as Record<string, unknown> & { id: string; name: string; symbol: string }, saveSoon: vi.fn() });

  it("puts colour, opacity, width and font fields on Style and the rest with the note on Inputs", () => {
    const v = view();
    const redraw = vi.fn();
    const win = openStudySettings(v, "OB Profile", [
      { key: "profWidth", label: "Max width (px)", type: "number" },
      { key: "profBid", label: "Bid colour", type: "color" },
      { key: "obRange", label: "Book range", type: "number" },
      { key: "heatRamp", label: "Ramp", type: "select", options: ["hue", "thermal"] },
    ], redraw, "A note.");
    expect(lastFloat(floats).panel.title).toBe("OB Profile settings");
    expect([...win.el.querySelectorAll(".dp-tab")].map((t) => t.textContent)).toEqual(["Inputs", "Style"]);
    expect([...win.el.querySelectorAll(".form-row > span")].map((s) => s.textContent)).toEqual(["Book range", "Ramp"]);
    expect(win.el.querySelector(".dp-note")!.textContent).toBe("A note.");
    // a list-built field stores a typed number as it is, beyond its range
    typeInto(controlOf(win.el, "Book range"), "55");
    expect((v.ws.so as Record<string, unknown>).obRange).toBe(55);
    typeInto(controlOf(win.el, "Book range"), "many");
    expect((v.ws.so as Record<string, unknown>).obRange).toBe(55);
    expect([v.saveSoon.mock.calls.length, redraw.mock.calls.length]).toEqual([1, 1]);
    tabNamed(win.el, "Style").click();
    expect([...win.el.querySelectorAll(".form-row > span")].map((s) => s.textContent)).toEqual(["Max width (px)", "Bid colour"]);
  });

  it("keeps a colour equal to the theme's empty so it follows the theme, and resets every colour", async () => {
    const v = view();
    const redraw = vi.fn();
    const win = openOverlaySettings(v, "Volume profile", [{ key: "vpVa", label: "Value area %", type: "number" }], redraw,
      [["vpUp", "Buy volume / bars", "up"], ["vpDown", "Sell volume", "down"]]);
    expect(lastFloat(floats).panel.title).toBe("Volume profile settings");
    typeInto(controlOf(win.el, "Value area %"), "80");
    expect(v.ws.vpVa).toBe(80);
    tabNamed(win.el, "Style").click();
    const so = v.ws.so as Record<string, unknown>;
    const pick = (label: string, hex: string) => {
      controlOf<HTMLButtonElement>(win.el, label).click();
      const hexBox = document.querySelector<HTMLInputElement>(".popover .cp-hex")!;
      typeInto(hexBox, hex);
      document.querySelector(".popover")!.remove();
    };
    pick("Sell volume", "#123456");
    expect(so.vpDown).toBe("#123456");
    pick("Buy volume / bars", "#abcdef");
    expect(so.vpUp).toBe("#abcdef");
    pick("Buy volume / bars", darkPalette.up);
    expect(so.vpUp).toBe("");
    buttonNamed(win.el, "Reset colours to theme").click();
    expect([so.vpUp, so.vpDown]).toEqual(["", ""]);
    expect(document.querySelector(".toast")?.textContent).toBe("Colours reset to the theme");
    expect(lastFloat(floats).closed).toBe(false);
  });
});
