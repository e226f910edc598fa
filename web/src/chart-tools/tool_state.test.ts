import { describe, expect, it } from "vitest";
import { History } from "./tool_state";

describe("undo history", () => {
  it("keeps the last 120 states of 121 edits, and undo at the oldest does nothing", () => {
    const hist = new History();
    hist.snapshot("s0");
    for (let i = 1; i <= 121; i++) hist.snapshot(`s${i}`);
    expect(hist.size).toBe(120);
    const undone: (string | null)[] = [];
    for (let i = 0; i < 119; i++) undone.push(hist.undo());
    expect(undone.at(-1)).toBe("s2");
    expect(hist.undo()).toBeNull();
    expect(hist.redo()).toBe("s3");
  });

  it("ignores a state equal to the current one and drops the redo side on a new edit", () => {
    const hist = new History();
    expect(hist.snapshot("a")).toBe(true);
    expect(hist.snapshot("a")).toBe(false);
    hist.snapshot("b");
    expect(hist.undo()).toBe("a");
    hist.snapshot("c");
    expect(hist.redo()).toBeNull();
    expect(hist.undo()).toBe("a");
  });
});
