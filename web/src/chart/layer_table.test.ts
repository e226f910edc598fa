import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { studyCanvas } from "./canvas_recorder.testing";
import { layerShown } from "./layer_table";
import { StudyNotes } from "./study_notes";
import { layerOrder } from "./surface";

const tab = (change: Record<string, unknown>): Tab => ({ id: "t", name: "BTCUSDT", symbol: "BTCUSDT", ...change });

describe("layerShown", () => {
  it("draws a layer only while its switch is on and its key is not hidden", () => {
    const cases: Array<{ name: string; tab: Record<string, unknown>; order: number; want: boolean }> = [
      { name: "a study switched off", tab: {}, order: layerOrder.obHeat, want: false },
      { name: "a study switched on", tab: { obHeat: true }, order: layerOrder.obHeat, want: true },
      { name: "hidden by the legend", tab: { obHeat: true, studyHidden: { obheat: true } }, order: layerOrder.obHeat, want: false },
      { name: "another study's key", tab: { liqs: 1, studyHidden: { obheat: true } }, order: layerOrder.liquidations, want: true },
      { name: "a hidden key set false", tab: { sessions: true, studyHidden: { sessions: false } }, order: layerOrder.sessions, want: true },
      { name: "the TPO chart type shows the TPO even hidden", tab: { mode: "tpo", studyHidden: { tpo: true } }, order: layerOrder.tpo, want: true },
      { name: "the TPO switch hidden", tab: { tpo: true, studyHidden: { tpo: true } }, order: layerOrder.tpo, want: false },
      { name: "the footprint outside footprint mode", tab: { mode: "candles" }, order: layerOrder.footprint, want: false },
      { name: "the notes always", tab: {}, order: layerOrder.notes, want: true },
    ];
    for (const c of cases) expect(layerShown(tab(c.tab), c.order), c.name).toBe(c.want);
  });
});

describe("StudyNotes", () => {
  it("writes each note once, upwards from 46 px over the plot's bottom, and starts empty again", () => {
    const notes = new StudyNotes();
    for (const text of ["first", "second", "first"]) notes.note(text);
    const canvas = studyCanvas();
    notes.flush(canvas.ctx, 300, { bg: "#000000", dim: "#999999", font: "sans-serif" });
    expect(canvas.texts.map((t) => [t.text, t.x, t.y])).toEqual([["first", 10, 254], ["second", 10, 239]]);
    expect(canvas.boxes.map((box) => box.rect)).toEqual([[6, 247, 5 * 6 + 8, 14], [6, 232, 6 * 6 + 8, 14]]);
    expect(notes.list).toEqual([]);
  });
});
