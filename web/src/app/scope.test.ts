import { describe, expect, it } from "vitest";
import { scopeLabel, toggleSource } from "./scope";

describe("venue scope", () => {
  it.each([[65535, "All venues"], [21845, "Perp only"], [43690, "Spot only"], [3, "2/16 sources"], [1, "1/16 sources"], [65534, "15/16 sources"]])(
    "labels %s as %s", (mask, label) => expect(scopeLabel(mask)).toBe(label));

  it("sets and clears one source, and unticking the last one gives all venues", () => {
    expect(toggleSource(65535, 0, false)).toBe(65534);
    expect(toggleSource(0b100, 0, true)).toBe(0b101);
    expect(scopeLabel(toggleSource(0b100, 2, false))).toBe("All venues");
    // MEXC spot alone has no stream to show
    expect(scopeLabel(toggleSource((1 << 11) | 0b10, 1, false))).toBe("All venues");
  });
});
