// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyPalette } from "../shell/color";
import { darkPalette } from "../shell/themes";
import { newCvdLine, type CvdLine } from "../chart/cvd";
import type { CvdHostView } from "../chart/cvd_hosts";
import { panesOf, type PaneCfg } from "../chart/pane_config";
import { cvdSettings } from "./cvd_settings";
import { buttonNamed, controlOf, fakeFloats, lastFloat, tabNamed, typeInto, type OpenedFloat } from "./float_host.testing";
import { fakeView, type FakeView } from "./fake_view.testing";
import { paneSettings } from "./pane_settings";

let floats: OpenedFloat[];
let view: FakeView;

const toasts = () => [...document.querySelectorAll(".toast")].map((t) => t.textContent);
const paneOf = (kind: string) => panesOf(view.ws).find((p) => p.kind === kind)!;
const checkNamed = (el: ParentNode, label: string, nth = 0) =>
  [...el.querySelectorAll("label")].filter((l) => l.textContent === label)[nth].querySelector("input")!;
const untick = (box: HTMLInputElement) => {
  box.checked = !box.checked;
  box.dispatchEvent(new Event("change"));
};

function cvdLineIn(mask: number): CvdLine {
  const line = { ...newCvdLine("cv1", "custom"), mask };
  paneOf("cvd").o = { cvds: [line] };
  return line;
}

beforeEach(() => {
  floats = fakeFloats();
  applyPalette(darkPalette);
  view = fakeView();
  vi.useRealTimers();
});

describe("CVD line settings", () => {
  it("opens at the section used last time", () => {
    cvdLineIn(3);
    tabNamed(cvdSettings(view as unknown as CvdHostView, "cv1")!.el, "Aggregate").click();
    lastFloat(floats).panel.el.remove();
    const again = cvdSettings(view as unknown as CvdHostView, "cv1")!;
    expect(again.el.querySelector(".dp-tab.on")!.textContent).toBe("Aggregate");
    expect(lastFloat(floats).panel.title).toBe("CVD settings");
  });

  it("sums the markets, shows a partly ticked column as indeterminate and refuses an empty line", () => {
    // Binance perp and spot, Bybit perp
    const line = cvdLineIn(0b111);
    const win = cvdSettings(view as unknown as CvdHostView, "cv1")!;
    tabNamed(win.el, "Aggregate").click();
    expect(win.el.querySelector(".cvd-summary")!.textContent).toBe("3 markets · CVD custom (3 markets)");
    const spotMaster = checkNamed(win.el, "Spot");
    const futuresMaster = checkNamed(win.el, "Futures");
    expect([spotMaster.checked, spotMaster.indeterminate, futuresMaster.indeterminate]).toEqual([false, true, true]);
    // a partly ticked master ticks every venue, and then clears them
    untick(checkNamed(win.el, "Futures"));
    expect(line.mask).toBe(0b10 | 0x5555);
    expect(checkNamed(win.el, "Futures").checked).toBe(true);
    untick(checkNamed(win.el, "Futures"));
    expect(line.mask).toBe(0b10);
    expect(win.el.querySelector(".cvd-summary")!.textContent).toBe("1 market · CVD custom (1 market)");
    const lastBox = checkNamed(win.el, "binance", 0);
    untick(lastBox);
    expect(line.mask).toBe(0b10);
    expect(lastBox.checked).toBe(true);
    expect(toasts()).toEqual(["Keep at least one market"]);
    // the spot master, partly ticked, ticks all; unticked then it would empty the line
    untick(checkNamed(win.el, "Spot"));
    expect(line.mask).toBe(0xaaaa);
    untick(checkNamed(win.el, "Spot"));
    expect(line.mask).toBe(0xaaaa);
    expect(toasts()).toEqual(["Keep at least one market", "Keep at least one market"]);
    expect(view.panes.find((p) => p.cfg.kind === "cvd")!.build).toHaveBeenCalled();
  });

  it("writes the look back to the line and keeps a role colour empty", () => {
    const line = { ...newCvdLine("cv1", "spot") };
    paneOf("cvd").o = { cvds: [line] };
    const win = cvdSettings(view as unknown as CvdHostView, "cv1")!;
    tabNamed(win.el, "Display").click();
    typeInto(controlOf(win.el, "Line thickness"), "4");
    typeInto(controlOf(win.el, "Line thickness"), "thick");
    expect([line.width, line.color]).toEqual([4, ""]);
    controlOf<HTMLInputElement>(win.el, "Own scale (fit this line separately)").click();
    expect(line.ownScale).toBe(false);
    buttonNamed(win.el, "Remove").click();
    expect(paneOf("cvd")).toBeUndefined();
  });

  it("opens nothing for a line that is gone", () => {
    expect(cvdSettings(view as unknown as CvdHostView, "missing")).toBeUndefined();
    expect(floats).toEqual([]);
  });
});

describe("pane settings", () => {
  it("anchors the CVD at now in manual mode and adds lines of each role", () => {
    vi.useFakeTimers({ now: 1750000000000, toFake: ["Date"] });
    const win = paneSettings(view, paneOf("cvd"))!;
    expect(lastFloat(floats).panel.title).toBe("CVD settings");
    buttonNamed(win.el, "Reset CVD zero point to now (manual mode)").click();
    expect([view.ws.cvdMode, view.ws.cvdAnchor]).toEqual(["manual", 1750000000000]);
    expect(toasts()).toEqual(["CVD anchored at now"]);
    tabNamed(win.el, "Indicators").click();
    expect(win.el.querySelector(".dp-note")!.textContent).toBe("3 CVD indicators in this pane. Open one from its gear in the pane legend.");
    buttonNamed(win.el, "+ Perp CVD").click();
    expect((paneOf("cvd").o!.cvds as CvdLine[]).map((l) => l.role)).toEqual(["spot", "perp", "all", "perp"]);
    expect(win.el.querySelector(".dp-note")!.textContent).toContain("4 CVD indicators");
  });

  it("refuses to untick the last venue of a delta pane", () => {
    const delta = paneOf("delta");
    delta.o = { venues: 0b11 };
    const win = paneSettings(view, delta)!;
    const binance = checkNamed(win.el, "binance");
    expect([binance.checked, checkNamed(win.el, "bybit").checked]).toEqual([true, false]);
    untick(binance);
    expect([binance.checked, delta.o.venues]).toEqual([true, 0b11]);
    expect(toasts()).toEqual(["Keep at least one venue"]);
    untick(checkNamed(win.el, "okx"));
    expect(delta.o.venues).toBe(0b110011);
  });

  it("keeps a stored pane colour equal to the default, stores none unchanged, and resets them all", () => {
    const volume = paneOf("volume");
    volume.o = { cUp: darkPalette.up };
    const win = paneSettings(view, volume)!;
    expect(lastFloat(floats).panel.title).toBe("Volume settings");
    tabNamed(win.el, "Style").click();
    controlOf<HTMLButtonElement>(win.el, "Down bars").click();
    const hex = document.querySelector<HTMLInputElement>(".popover .cp-hex")!;
    typeInto(hex, darkPalette.down);
    expect(volume.o).toEqual({ cUp: darkPalette.up });
    typeInto(hex, "#010203");
    expect(volume.o).toEqual({ cUp: darkPalette.up, cDown: "#010203" });
    expect(view.volume.build).toHaveBeenCalled();
    buttonNamed(win.el, "Reset colours to theme").click();
    expect(volume.o).toEqual({});
    expect(toasts()).toEqual(["Colours reset to the theme"]);
  });

  it("says so for a kind without options", () => {
    const odd: PaneCfg = { id: "x", kind: "other", h: 100 };
    panesOf(view.ws).push(odd);
    const win = paneSettings(view, odd)!;
    expect(lastFloat(floats).panel.title).toBe("Pane settings");
    expect(win.el.querySelector(".dp-note")!.textContent).toBe("No options for this pane.");
    expect(lastFloat(floats).width).toBe(460);
  });
});

describe("open-interest settings", () => {
  it("dims the custom colour under automatic colours until Custom is chosen, storing every option", () => {
    const oi: PaneCfg = { id: "oi", kind: "oi", h: 120 };
    view.paneStack.add(oi);
    const win = paneSettings(view, oi)!;
    expect(lastFloat(floats).panel.title).toBe("Open Interest Settings");
    tabNamed(win.el, "Display").click();
    const row = (label: string) => [...win.el.querySelectorAll(".dp-row")].find((r) => r.firstElementChild!.textContent === label)!;
    expect(row("Custom colour").classList.contains("dis")).toBe(true);
    expect(row("Line width").classList.contains("dis")).toBe(true);
    typeInto(row("Series colour").querySelector("select")!, "custom");
    expect(row("Custom colour").classList.contains("dis")).toBe(false);
    expect(oi.o).toMatchObject({ seriesColor: "custom", render: "candles", color: "#35c0d8", width: 2, marker: true, agg: "binance" });
    expect(view.panes.find((p) => p.cfg.id === "oi")!.build).toHaveBeenCalled();
    const plus = row("Line width").querySelectorAll("button")[1] as HTMLElement;
    for (let i = 0; i < 8; i++) plus.click();
    expect(oi.o!.width).toBe(6);
  });
});
