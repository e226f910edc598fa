import { describe, expect, it } from "vitest";
import { newDrawing } from "./drawing";
import { applyDefault, saveTemplate } from "./templates";

describe("style templates", () => {
  it("applies nothing without a template of the type", () => {
    const doc: Record<string, unknown> = {};
    const d = newDrawing("rect", { t: 0, p: 1 });
    const before = structuredClone(d);
    expect(applyDefault(doc, d)).toBe(false);
    expect(d).toEqual(before);
  });

  it("copies the saved style onto another drawing of the type, deep, and nothing else", () => {
    const doc: Record<string, unknown> = {};
    const source = newDrawing("fibret", { t: 0, p: 1 });
    source.color = "#ff0000";
    source.fib!.levels[0].on = false;
    source.label = "kept apart";
    saveTemplate(doc, source);
    source.fib!.levels[1].on = false;
    const target = newDrawing("fibret", { t: 5, p: 6 });
    expect(applyDefault(doc, target)).toBe(true);
    expect([target.color, target.label, target.pts]).toEqual(["#ff0000", "", [{ t: 5, p: 6 }]]);
    expect(target.fib!.levels.slice(0, 2).map((l) => l.on)).toEqual([false, true]);
    expect(applyDefault(doc, newDrawing("rect", { t: 0, p: 0 }))).toBe(false);
  });
});
