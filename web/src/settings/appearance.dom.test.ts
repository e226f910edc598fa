// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyPalette, cssVar } from "../shell/color";
import { shellHooks } from "../shell/hooks";
import { darkPalette, lightPalette } from "../shell/themes";
import { defaultState } from "../shell/ui_state";
import { studyDefaults, studyOptions } from "../chart/study_options";
import { openAppearance } from "./appearance";
import { buttonNamed, controlOf, fakeFloats, lastFloat, tabNamed, typeInto, type OpenedFloat } from "./float_host.testing";
import { fakeView, type FakeView } from "./fake_view.testing";
import { openSignalSettings } from "./signal_settings";

const pickHex = (swatch: Element, hex: string) => {
  (swatch as HTMLElement).click();
  typeInto(document.querySelector<HTMLInputElement>(".popover .cp-hex")!, hex);
  document.querySelector(".popover")!.remove();
};
const cellSwatch = (el: ParentNode, label: string) =>
  [...el.querySelectorAll(".dp-cell")].find((c) => c.lastElementChild!.textContent === label)!.firstElementChild!;

let view: FakeView;
let opened: OpenedFloat[];

beforeEach(() => {
  opened = fakeFloats();
  applyPalette(darkPalette);
  view = fakeView();
  shellHooks.getView = () => view as never;
});

afterEach(() => {
  delete shellHooks.getView;
  delete shellHooks.applyAll;
});

describe("Appearance", () => {
  it("a palette edit makes the theme custom, and choosing Dark brings the whole dark palette back", () => {
    const doc = defaultState();
    const applyAll = vi.fn();
    shellHooks.applyAll = applyAll;
    const win = openAppearance({ doc: () => doc, saveSoon: vi.fn() });
    expect([lastFloat(opened).width, lastFloat(opened).height]).toEqual([620, 540]);
    pickHex(cellSwatch(win.el, "Accent"), "#112233");
    expect([doc.theme, doc.palette.accent, cssVar("accent")]).toEqual(["custom", "#112233", "#112233"]);
    expect(applyAll).toHaveBeenCalledOnce();
    win.redraw();
    const theme = controlOf<HTMLSelectElement>(win.el, "Theme");
    expect(theme.value).toBe("custom");
    typeInto(theme, "light");
    expect(doc.palette).toEqual(lightPalette);
    typeInto(controlOf<HTMLSelectElement>(win.el, "Theme"), "dark");
    expect([doc.theme, doc.palette]).toEqual(["dark", darkPalette]);
    expect(doc.palette).not.toBe(darkPalette);
  });

  it("an empty candle body follows the theme's up colour, and the tab section needs a chart", () => {
    const doc = defaultState();
    doc.chartStyle.upBody = "#abcdef";
    const win = openAppearance({ doc: () => doc, saveSoon: vi.fn() });
    tabNamed(win.el, "Chart").click();
    controlOf<HTMLButtonElement>(win.el, "Candle up body").click();
    buttonNamed(document.querySelector(".popover")!, "Use the theme colour").click();
    expect(doc.chartStyle.upBody).toBe("");
    expect(controlOf<HTMLElement>(win.el, "Candle up body").style.background).toBe(darkPalette.up);
    typeInto(controlOf(win.el, "Footprint font size"), "30");
    expect(doc.chartStyle.fpFont).toBe(30);
    tabNamed(win.el, "Footprint & profile").click();
    // the cells show their delta below the spacing that fits bid and ask in the font set above
    expect([...controlOf<HTMLSelectElement>(win.el, "Cell numbers").options].map((o) => o.text))
      .toEqual(["Bid × Ask (Delta below 235 px per bar)", "Delta", "Volume"]);
    typeInto(controlOf(win.el, "VP max width (px)"), "200");
    expect([view.ws.vpWidth, view.redraw.mock.calls.length]).toEqual([200, 1]);
    shellHooks.getView = () => undefined;
    const bare = openAppearance({ doc: () => doc, saveSoon: vi.fn() });
    expect([...bare.el.querySelectorAll(".dp-tab")].map((t) => t.textContent)).toEqual(["Theme", "Chart", "Order flow", "Tags & alerts"]);
  });
});

describe("Footprint Signals settings", () => {
  it("repaints for drawing changes and fetches again for detection changes", () => {
    const win = openSignalSettings(view);
    expect(lastFloat(opened).panel.title).toBe("Footprint Signals settings");
    tabNamed(win.el, "Display").click();
    typeInto(controlOf(win.el, "Minimum strength (0-100)"), "60");
    expect([view.redraw.mock.calls.length, view.signals.onSettingsChanged.mock.calls.length]).toEqual([1, 0]);
    typeInto(controlOf<HTMLSelectElement>(win.el, "Signal row size"), "10");
    tabNamed(win.el, "Detection").click();
    typeInto(controlOf(win.el, "Rows in a stack"), "5");
    const so = studyOptions(view.ws);
    expect([so.sigMinStrength, so.sigRows, so.sigStackMin]).toEqual([60, "10", 5]);
    expect([view.redraw.mock.calls.length, view.signals.onSettingsChanged.mock.calls.length]).toEqual([1, 2]);
    expect(view.saveSoon).toHaveBeenCalledTimes(3);
  });

  it("resets sizes and opacities only, and keeps an absorption colour equal to the POC colour empty", () => {
    const so = studyOptions(view.ws);
    Object.assign(so, { sigMarkerR: 12, sigLabels: false, sigStackFill: 0.9, sigStacked: false, sigImbRatio: 5, sigCDivBull: "#010101" });
    const win = openSignalSettings(view);
    tabNamed(win.el, "Style").click();
    pickHex(controlOf(win.el, "Absorption · bull"), "#123456");
    expect(so.sigCAbsBull).toBe("#123456");
    pickHex(controlOf(win.el, "Absorption · bull"), darkPalette.poc);
    expect(so.sigCAbsBull).toBe("");
    buttonNamed(win.el, "Reset sizes and opacities").click();
    expect([so.sigMarkerR, so.sigLabels, so.sigStackFill]).toEqual([studyDefaults.sigMarkerR, true, studyDefaults.sigStackFill]);
    expect([so.sigStacked, so.sigImbRatio, so.sigCDivBull]).toEqual([false, 5, "#010101"]);
    expect(document.querySelector(".toast")!.textContent).toBe("Style reset");
    buttonNamed(win.el, "Reset colours to theme").click();
    expect(so.sigCDivBull).toBe("");
  });
});
