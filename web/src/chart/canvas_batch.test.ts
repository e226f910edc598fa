import { describe, expect, it } from "vitest";
import { RectBatch, TextBatch } from "./canvas_batch";

// Records each rectangle and text with the paint state it was drawn in, and every state change.
function recorder() {
  const drawn: string[] = [];
  let changes = 0;
  const state: Record<string, unknown> = { fillStyle: "", globalAlpha: 1, font: "", textAlign: "left", textBaseline: "alphabetic" };
  const ctx = new Proxy(
    {
      fillRect: (x: number, y: number) => drawn.push(`rect ${x},${y} ${state.fillStyle} ${state.globalAlpha}`),
      fillText: (text: string, x: number, y: number) =>
        drawn.push(`text ${text} ${x},${y} ${state.font} ${state.fillStyle} ${state.textAlign} ${state.textBaseline}`),
    } as Record<string, unknown>,
    {
      get: (target, key: string) => (key in state ? state[key] : target[key]),
      set: (_, key: string, value) => {
        changes++;
        state[key] = value;
        return true;
      },
    },
  );
  return { ctx: ctx as unknown as CanvasRenderingContext2D, drawn, changes: () => changes };
}

describe("RectBatch", () => {
  it("fills every rectangle in its own colour and opacity, one state per group, and starts empty again", () => {
    const { ctx, drawn, changes } = recorder();
    const batch = new RectBatch();
    batch.add("red", 0.5, 0, 0, 1, 1);
    batch.add("blue", 1, 1, 0, 1, 1);
    batch.add("red", 0.5, 2, 0, 1, 1);
    batch.add("red", 0.2, 3, 0, 1, 1);
    batch.add("blue", 1.5, 4, 0, 1, 1);
    batch.fill(ctx);
    expect(drawn.sort()).toEqual([
      `rect 0,0 red ${128 / 255}`,
      "rect 1,0 blue 1",
      `rect 2,0 red ${128 / 255}`,
      `rect 3,0 red ${51 / 255}`,
      "rect 4,0 blue 1",
    ]);
    // two colours, three opacities, and the opacity back to 1
    expect(changes()).toBe(6);
    expect(ctx.globalAlpha).toBe(1);
    drawn.length = 0;
    batch.fill(ctx);
    expect(drawn).toEqual([]);
  });
});

describe("TextBatch", () => {
  it("writes every text in its own font, colour and alignment, centred on its y, and starts empty again", () => {
    const { ctx, drawn } = recorder();
    const batch = new TextBatch();
    batch.add("6px m", "grey", "center", "1", 10, 5);
    batch.add("bold 6px m", "green", "center", "2", 20, 5);
    batch.add("6px m", "grey", "right", "3", 30, 5);
    batch.add("6px m", "grey", "center", "4", 40, 5);
    batch.fill(ctx);
    expect(drawn.sort()).toEqual([
      "text 1 10,5 6px m grey center middle",
      "text 2 20,5 bold 6px m green center middle",
      "text 3 30,5 6px m grey right middle",
      "text 4 40,5 6px m grey center middle",
    ]);
    drawn.length = 0;
    batch.fill(ctx);
    expect(drawn).toEqual([]);
  });
});
