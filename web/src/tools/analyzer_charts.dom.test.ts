// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { axisTimes, cvdChart, priceChart, shadeSpan, timeAxis, valueScale } from "./analyzer_charts";

const t0 = Date.UTC(2026, 11, 18, 9, 25);
const minute = 60_000;
const t1 = t0 + 90 * minute;
const bar = (i: number, o: number, c: number) => ({ t: t0 + i * 5 * minute, o, h: Math.max(o, c) + 1, l: Math.min(o, c) - 1, c });
const move = (extra: Record<string, unknown> = {}) => ({ t0, t1, start: t0 + 30 * minute, end: t0 + 35 * minute, dir: "up", ...extra });
const attrs = (root: Element, selector: string, name: string) => [...root.querySelectorAll(selector)].map((el) => el.getAttribute(name));

describe("chart geometry", () => {
  it("maps time across 800 units and values into the 10-unit margins", () => {
    const x = timeAxis(t0, t1);
    expect([x(t0), x(t0 + 45 * minute), x(t1)]).toEqual([0, 400, 800]);
    expect(timeAxis(5, 5)(6)).toBe(800);
    const y = valueScale([2, 4, Number.NaN]);
    expect([y(2), y(3), y(4)]).toEqual([160, 85, 10]);
    expect(valueScale([7, 7])(7)).toBe(160);
  });

  it("shades the move at least 2 units wide", () => {
    const span = shadeSpan(timeAxis(t0, t1), t0 + 30 * minute, t0 + 35 * minute);
    expect(span.x).toBeCloseTo((30 * 800) / 90);
    expect(span.width).toBeCloseTo((6 * 800) / 90);
    expect(shadeSpan(timeAxis(t0, t0 + 10_000 * minute), t0, t0).width).toBe(2);
  });

  it("labels the axis every 10 minutes from the first multiple at or after t0", () => {
    expect(axisTimes(t0, t0 + 30 * minute)).toEqual([t0 + 5 * minute, t0 + 15 * minute, t0 + 25 * minute]);
    expect(axisTimes(Number.NaN, t1)).toEqual([]);
    expect(axisTimes(0, 1e15).length).toBeLessThanOrEqual(48);
  });
});

describe("move charts", () => {
  it("draws a wick per bar in its direction's colour, the line through opens and closes, and the shading", () => {
    const box = priceChart(move({ price: [bar(0, 10, 12), bar(1, 12, 11)] }));
    const svg = box.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 800 170");
    expect(svg.getAttribute("preserveAspectRatio")).toBe("none");
    expect(attrs(svg, "line", "style")).toEqual(["stroke:var(--up);stroke-opacity:.55", "stroke:var(--down);stroke-opacity:.55"]);
    expect(attrs(svg, "line", "x1")).toEqual(["22.22", "66.67"]);
    expect(svg.querySelector("polyline")!.getAttribute("points")!.split(" ")).toHaveLength(4);
    expect(svg.querySelector("rect")!.getAttribute("style")).toBe("fill:var(--up);fill-opacity:.14");
  });

  it("leaves out every point that is not a finite number instead of drawing NaN", () => {
    const box = priceChart(move({ start: "x", price: [bar(0, 10, 12), { t: t0, o: Number.NaN, h: null, l: "1", c: 3 }, bar(2, 1e308, -1e308)] }));
    const text = box.innerHTML;
    expect(text).not.toMatch(/NaN|Infinity/);
    expect(box.querySelector("rect")).toBeNull();
    expect(box.querySelectorAll("line")).toHaveLength(1);
  });

  it("draws perp and spot on their own scales with a legend, says No data. without either, and names no spot without one", () => {
    const both = cvdChart(move({ cvd: { t0, perp: [1, 2, 3], spot: [100, 50], spot_symbol: "SOLUSDT" } }));
    expect(both.querySelectorAll("polyline")).toHaveLength(2);
    expect([...both.querySelectorAll(".az-legend span")].map((el) => el.textContent)).toEqual(["perp", "spot (SOLUSDT)", "each on its own scale"]);
    expect(cvdChart(move({ cvd: { perp: [], spot: [] } })).textContent).toBe("No data.");
    const perpOnly = cvdChart(move({ cvd: { t0, perp: [1, 2], spot: null } }));
    expect([...perpOnly.querySelectorAll(".az-legend span")].map((el) => el.textContent)).toEqual(["perp", "each on its own scale"]);
  });

  it("puts a lettered square for each pre-move signal on the strip", () => {
    const signals = [{ kind: "exhaustion", t: t0, side: "bull" }, { kind: "absorption", t: t0 + 45 * minute, side: "bear" }, { kind: "naked_poc", t: t0 }];
    const strip = priceChart(move({ footprint: { signals } })).querySelector(".az-strip")!;
    expect([...strip.children].map((el) => `${el.textContent} ${el.className} ${(el as HTMLElement).style.left}`)).toEqual([
      `E az-sig up ${(0.5 / 90) * 100}%`, `A az-sig down ${(45.5 / 90) * 100}%`,
    ]);
  });
});
