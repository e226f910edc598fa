// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import type { ChartCandle } from "../chart/candles";
import { sessionBoxes } from "../chart/sessions";
import { defaultSessions, studyOptions } from "../chart/study_options";
import { buttonNamed, controlOf, fakeFloats, lastFloat, tabNamed, typeInto, type OpenedFloat } from "./float_host.testing";
import { fakeView, type FakeView } from "./fake_view.testing";
import { openSessionsSettings } from "./sessions_settings";
import { openBookSettings, openLiqHeatSettings } from "./study_windows";

let floats: OpenedFloat[];
let view: FakeView;

beforeEach(() => {
  floats = fakeFloats();
  view = fakeView();
});

const hour = 3600000;
const start = Date.parse("2025-01-14T00:00Z");
const candles: ChartCandle[] = Array.from({ length: 48 }, (_, i) => ({
  time: (start + i * hour) / 1000, open: 100 + i, high: 101 + i, low: 99 + i, close: 100 + i, volume: 1, tb: 0, sv: 0, stb: 0,
}));

describe("Sessions settings", () => {
  it("adds a fourth session, resets to the three defaults and moves the boxes with a new zone", () => {
    const win = openSessionsSettings(view);
    expect(lastFloat(floats).panel.title).toBe("Sessions settings");
    const so = studyOptions(view.ws);
    buttonNamed(win.el, "+ Add session").click();
    expect(so.sessList.at(-1)).toEqual({ on: true, name: "Session 4", tz: "UTC", start: "00:00", end: "08:00", color: "#b57bff", fill: 0.18 });
    expect(win.el.querySelectorAll(".dp-sec b")).toHaveLength(4);
    buttonNamed(win.el, "Reset sessions").click();
    expect(so.sessList).toEqual(defaultSessions());
    const boxes = () => sessionBoxes(candles, hour, so, (t) => (t - start) / hour).filter((b) => b.cfg.name === "Tokyo").map((b) => b.s);
    const before = boxes();
    typeInto(win.el.querySelector<HTMLSelectElement>(".dp-sec select")!, "UTC");
    expect(so.sessList[0].tz).toBe("UTC");
    expect(boxes()).not.toEqual(before);
    expect(boxes()[0] - before[0]).toBe(9 * hour);
    expect([view.saveSoon.mock.calls.length > 0, view.redraw.mock.calls.length > 0, view.legend.renderIndLegend.mock.calls.length > 0]).toEqual([true, true, true]);
    [...win.el.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.title === "Remove this session")!.click();
    expect(so.sessList.map((s) => s.name)).toEqual(["London", "New York"]);
    tabNamed(win.el, "General").click();
    typeInto(controlOf(win.el, "History (days)"), "90");
    expect(so.sessDays).toBe(90);
  });
});

describe("study windows", () => {
  it("a book study shows its own fields, then the shared rows, and starts the book afresh on a change", () => {
    openBookSettings(view, "OB Depth");
    const win = lastFloat(floats).panel.el;
    expect([...win.querySelectorAll(".form-row > span")].map((s) => s.textContent)).toEqual([
      "Display", "Levels per side (ladder)", "Group levels ×", "Book range ± % of price (shared)", "Price bucket, ticks (0 = auto, shared)",
    ]);
    typeInto(controlOf(win, "Book range ± % of price (shared)"), "2.5");
    expect(studyOptions(view.ws).obRange).toBe(2.5);
    expect(view.overlay.studies.bookChanged).toHaveBeenCalledOnce();
    tabNamed(win, "Style").click();
    expect([...win.querySelectorAll(".form-row > span")].map((s) => s.textContent)).toEqual(["Width (px)"]);
  });

  it("the liquidation heat forgets its key and last attempt on a change", () => {
    openLiqHeatSettings(view);
    const win = lastFloat(floats).panel.el;
    tabNamed(win, "Inputs").click();
    controlOf(win, "25× bucket").click();
    expect(studyOptions(view.ws).lev25).toBe(false);
    expect([view.overlay.studies.lhKey, view.overlay.studies.lhAt]).toEqual(["", 0]);
  });
});
