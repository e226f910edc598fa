// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shellHooks } from "../shell/hooks";
import { newTab } from "../shell/ui_state";
import { indicatorsOf } from "../chart/indicators";
import { panesOf } from "../chart/pane_config";
import { activeOverlays, studyCatalogue } from "./catalogue";
import { fakeFloats, lastFloat, buttonNamed, type OpenedFloat } from "./float_host.testing";
import { fakeView, type FakeView } from "./fake_view.testing";
import { addIndicator } from "./indicator_actions";
import { indSettings } from "./indicator_settings";
import { openIndicators } from "./indicators_dialog";
import { paneSettings } from "./pane_settings";

let floats: OpenedFloat[];
let view: FakeView;
let doc: Record<string, unknown>;
const saveSoon = vi.fn();

const toasts = () => [...document.querySelectorAll(".toast")].map((t) => t.textContent);
const rowNames = () => [...document.querySelectorAll(".indrow")].map((r) => (r as HTMLElement).dataset.name);
const search = (text: string) => {
  const box = document.querySelector<HTMLInputElement>(".indmodal input")!;
  box.value = text;
  box.dispatchEvent(new Event("input"));
};
const pressRow = (name: string) => document.querySelector<HTMLElement>(`.indrow[data-name="${name}"]`)!.click();

beforeEach(() => {
  floats = fakeFloats();
  view = fakeView();
  doc = {};
  shellHooks.getView = () => view as never;
  shellHooks.panelOpen = () => false;
  shellHooks.setPanel = vi.fn();
});

afterEach(() => {
  delete shellHooks.getView;
  document.body.replaceChildren();
});

describe("adding indicators", () => {
  it("gives an oscillator a 110 px pane and a volume average a 90 px volume pane in front", () => {
    const rsi = addIndicator(view, "rsi");
    expect(rsi).toMatchObject({ type: "rsi", color: "#b57bff", color2: "#f0b90b", width: 1, p: { period: 14, ob: 70, os: 30 } });
    expect(panesOf(view.ws).at(-1)).toMatchObject({ kind: "ind", h: 110, indId: rsi.id });
    const bare = fakeView({ ...newTab(), panes: [{ id: "c", kind: "cvd", h: 120 }] });
    addIndicator(bare, "volma");
    expect(panesOf(bare.ws).map((p) => [p.kind, p.h])).toEqual([["volume", 90], ["cvd", 120]]);
    expect(bare.paneStack.volCfg?.kind).toBe("volume");
    expect(bare.indicators.rebuild).toHaveBeenCalled();
    // a tab with volume gets no second one
    addIndicator(view, "volma");
    expect(panesOf(view.ws).filter((p) => p.kind === "volume")).toHaveLength(1);
  });

  it("duplicates an EMA 20 under a new id with the same look, and removes it with its window", () => {
    const ema = indicatorsOf(view.ws)[0];
    ema.color = "#123456";
    const win = indSettings(view, ema)!;
    expect(lastFloat(floats).panel.title).toBe("EMA settings");
    buttonNamed(win.el, "Duplicate").click();
    const [first, copy] = indicatorsOf(view.ws);
    expect(copy).toMatchObject({ type: "ema", color: "#123456", p: { period: 20, source: "close" } });
    expect(copy.id).not.toBe(first.id);
    expect(copy.p).not.toBe(first.p);
    expect(lastFloat(floats).closed).toBe(true);
    buttonNamed(indSettings(view, copy)!.el, "Remove").click();
    expect(indicatorsOf(view.ws).map((i) => i.id)).toEqual([first.id]);
  });

  it("opens nothing for an indicator or pane that is gone, and an indicator pane opens its indicator", () => {
    const rsi = addIndicator(view, "rsi");
    const pane = panesOf(view.ws).at(-1)!;
    view.indicators.remove(rsi.id);
    expect(indSettings(view, rsi)).toBeUndefined();
    expect(paneSettings(view, pane)).toBeUndefined();
    const macd = addIndicator(view, "macd");
    paneSettings(view, panesOf(view.ws).at(-1)!);
    expect(lastFloat(floats).panel.title).toBe("MACD settings");
    expect(floats).toHaveLength(1);
    expect(macd.type).toBe("macd");
  });

  it("keeps the guide levels of an RSI in their own section and stores the line style as a number", () => {
    const rsi = addIndicator(view, "rsi");
    const win = indSettings(view, rsi)!;
    expect([...win.el.querySelectorAll(".dp-tab")].map((t) => t.textContent)).toEqual(["Inputs", "Levels", "Style"]);
    const labels = () => [...win.el.querySelectorAll(".form-row > span")].map((s) => s.textContent);
    expect(labels()).toEqual(["Period", "Source", "RSI MA length (0 = off)"]);
    (win.el.querySelector('[data-section="style"]') as HTMLElement).click();
    const style = [...win.el.querySelectorAll("select")].at(-1)!;
    style.value = "2";
    style.dispatchEvent(new Event("change"));
    expect(rsi.style).toBe(2);
    expect(view.panes.find((p) => p.cfg.indId === rsi.id)!.build).toHaveBeenCalled();
  });
});

describe("Indicators dialog", () => {
  it("finds the liquidity studies for 'liq' in catalogue order and never a side panel", () => {
    openIndicators({ doc: () => doc, saveSoon });
    expect(document.activeElement).toBe(document.querySelector(".indmodal input"));
    search("  LIQ ");
    expect(rowNames()).toEqual(["Order Book Heatmap", "OB Profile", "Liquidations (sampled)", "Liquidation Heatmap (estimate)"]);
    search("watchlist");
    expect(rowNames()).toEqual([]);
    expect(document.querySelector(".indempty")!.textContent).toBe("Nothing matches.");
  });

  it("a star keeps a favourite without adding anything; the favourites tab lists only those", () => {
    openIndicators({ doc: () => doc, saveSoon });
    const before = JSON.stringify(view.ws);
    document.querySelector<HTMLElement>('.indrow[data-name="RSI"] .star')!.click();
    expect(doc.favInd).toEqual(["RSI"]);
    expect(JSON.stringify(view.ws)).toBe(before);
    expect(toasts()).toEqual([]);
    expect(document.querySelector('.indrow[data-name="RSI"] .star')!.getAttribute("title")).toBe("Remove from favourites");
    [...document.querySelectorAll<HTMLElement>(".indtab")].find((t) => t.textContent === "Favourites")!.click();
    expect(rowNames()).toEqual(["RSI"]);
    document.querySelector<HTMLElement>('.indrow[data-name="RSI"] .star')!.click();
    expect(document.querySelector(".indempty")!.textContent).toBe("No favourites yet — click the star on any indicator.");
  });

  it("refuses a second volume pane with its own toast, then still says it was added", () => {
    const refresh = vi.fn();
    shellHooks.refreshTopbar = refresh;
    openIndicators({ doc: () => doc, saveSoon });
    pressRow("Volume");
    expect(toasts()).toEqual(["Volume is already on the chart", "Added Volume"]);
    expect(panesOf(view.ws).filter((p) => p.kind === "volume")).toHaveLength(1);
    pressRow("CVD (spot / perp / combined)");
    expect(panesOf(view.ws).filter((p) => p.kind === "cvd")).toHaveLength(2);
    expect(refresh).toHaveBeenCalledTimes(2);
    delete shellHooks.refreshTopbar;
  });

  it("closes on Escape and on a press of the backdrop itself, and opens nothing without a chart", () => {
    openIndicators({ doc: () => doc, saveSoon });
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(document.querySelector(".indmodal")).toBeNull();
    openIndicators({ doc: () => doc, saveSoon });
    document.querySelector(".indmodal")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector(".indmodal")).not.toBeNull();
    document.querySelector(".backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector(".indmodal")).toBeNull();
    shellHooks.getView = () => undefined;
    expect(openIndicators({ doc: () => doc, saveSoon })).toBeUndefined();
  });
});

describe("catalogue", () => {
  it("switches a study on with its options filled, and lists it in the legend with its settings", () => {
    const entry = studyCatalogue(view).find((e) => e.name === "Footprint Signals")!;
    expect([entry.group, entry.single, entry.isOn()]).toEqual(["Order flow", true, false]);
    entry.add();
    expect(view.ws.signals).toBe(true);
    expect((view.ws.so as Record<string, unknown>).sigStackMin).toBe(3);
    expect(view.signals.onSettingsChanged).toHaveBeenCalledOnce();
    const rows = activeOverlays(view);
    expect(rows.map((r) => r.key)).toEqual(["signals"]);
    rows[0].settings!();
    expect(lastFloat(floats).panel.title).toBe("Footprint Signals settings");
    entry.remove();
    expect([view.ws.signals, activeOverlays(view)]).toEqual([false, []]);
  });

  it("opens and closes the side panels, which the dialog does not list", () => {
    const tape = studyCatalogue(view).find((e) => e.name === "Tape (time & sales)")!;
    tape.add();
    tape.remove();
    expect(vi.mocked(shellHooks.setPanel!).mock.calls).toEqual([["tape", true], ["tape", false]]);
  });
});
