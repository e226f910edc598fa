// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { attachTips, binTip, equityChart, fmtUsdShort, histogramChart, miniFunding, miniOi } from "./svg_charts";

const attrs = (root: Element, selector: string, name: string) => [...root.querySelectorAll(selector)].map((el) => el.getAttribute(name));
const texts = (root: Element) => [...root.querySelectorAll("text")].map((el) => el.textContent);
const tips = (root: Element) => attrs(root, "[data-tip]", "data-tip");
// the back end's 16 bins of 0.5 R from -3 R
const bins = (counts: Record<number, number> = {}) =>
  Array.from({ length: 16 }, (_, i) => ({ lo: -3 + i * 0.5, hi: -2.5 + i * 0.5, count: counts[i] ?? 0 }));
const label = (t: number) => `T${t}`;

describe("histogram", () => {
  it("draws the grid with M = 1 and the zero line at 30 + 6w when every bin is empty", () => {
    const svg = histogramChart(bins());
    expect(svg.getAttribute("viewBox")).toBe("0 0 460 200");
    expect(svg.querySelectorAll(".bt-bar")).toHaveLength(0);
    const grid = [...svg.querySelectorAll("line:not(.bt-zero)")];
    expect(grid.map((line) => line.getAttribute("y1"))).toEqual(["174", "91", "8"]);
    expect(texts(svg).slice(0, 3)).toEqual(["0", "1", "1"]);
    const zero = svg.querySelector(".bt-zero")!;
    expect(zero.getAttribute("x1")).toBe(String(30 + 6 * (424 / 16)));
    expect([zero.getAttribute("y1"), zero.getAttribute("y2")]).toEqual(["8", "174"]);
    expect(tips(svg)).toHaveLength(16);
  });

  it("stands a win of +0.98R in the +0.5 to +1.0 bin in the up colour with its tip, and losses in the down colour", () => {
    const svg = histogramChart(bins({ 7: 1, 2: 2 }));
    expect(tips(svg)[7]).toBe("+0.5R to +1.0R: 1 trade");
    expect(tips(svg)[2]).toBe("-2.0R to -1.5R: 2 trades");
    const bars = [...svg.querySelectorAll(".bt-bar")];
    expect(bars.map((bar) => bar.getAttribute("style"))).toEqual(["fill:var(--down)", "fill:var(--up)"]);
    // M = 2: a count of 2 reaches the top, a count of 1 half-way
    expect(bars.map((bar) => bar.getAttribute("y"))).toEqual(["8", "91"]);
    expect(bars[1].getAttribute("x")).toBe(String(Math.round((30 + 7 * 26.5 + 1) * 100) / 100));
    expect(bars[1].getAttribute("width")).toBe("24.5");
    // every second bin is labelled with its lower edge, then the unit
    expect(texts(svg).slice(3)).toEqual(["-3", "-2", "-1", "0", "1", "2", "3", "4", "R"]);
  });

  it("names one trade and several apart in the tip", () => {
    expect(binTip({ lo: 0, hi: 0.5, count: 0 })).toBe("+0.0R to +0.5R: 0 trades");
    expect(binTip({ lo: -0.5, hi: 0, count: 1 })).toBe("-0.5R to +0.0R: 1 trade");
  });
});

describe("equity curve", () => {
  it("draws 0 and 0.5 over the range widened to -0.5 … 1", () => {
    const svg = equityChart([0.5]);
    const line = svg.querySelector("polyline")!;
    // x from 34 to 452; y(v) = 8 + 170 × (1 − (v + 0.5) / 1.5)
    expect(line.getAttribute("points")).toBe(`34,${Math.round((8 + 170 * (2 / 3)) * 100) / 100} 452,${Math.round((8 + 170 / 3) * 100) / 100}`);
    expect(texts(svg)).toEqual(["-0.5", "0.3", "1.0", "trade #"]);
    expect(tips(svg)).toEqual(["Trade 1: +0.50R cumulative"]);
    expect(svg.querySelector("circle")!.getAttribute("r")).toBe("3");
  });

  it("keeps the range from the lowest to the highest value and shrinks the dots from 40 points on", () => {
    const svg = equityChart([1, -2, 3, Number.NaN]);
    expect(texts(svg).slice(0, 3)).toEqual(["-2.0", "0.5", "3.0"]);
    expect(tips(svg)).toEqual(["Trade 1: +1.00R cumulative", "Trade 2: -2.00R cumulative", "Trade 3: +3.00R cumulative"]);
    expect(svg.innerHTML).not.toMatch(/NaN|Infinity/);
    expect(equityChart(Array.from({ length: 39 }, (_, i) => i)).querySelector("circle")!.getAttribute("r")).toBe("1.5");
  });
});

describe("mini charts", () => {
  it("gives funding rates of all 0 the top 0.01 and bars of height 1 above the middle", () => {
    const svg = miniFunding([[100, 0], [200, 0]], label);
    expect(svg.getAttribute("viewBox")).toBe("0 0 360 84");
    expect(texts(svg)).toEqual(["+0.010", "-0.010"]);
    const bars = [...svg.querySelectorAll(".bt-bar")];
    expect(bars.map((bar) => bar.getAttribute("height"))).toEqual(["1", "1"]);
    expect(bars.map((bar) => bar.getAttribute("y"))).toEqual(["37", "37"]);
    expect(bars.map((bar) => bar.getAttribute("x"))).toEqual(["38.5", "197.5"]);
    expect(tips(svg)).toEqual(["T100: 0.0000%", "T200: 0.0000%"]);
  });

  it("scales funding to its largest rate, positive up in the up colour and negative down in the down colour", () => {
    const svg = miniFunding([[1, 0.02], [2, -0.01]], label);
    expect(texts(svg)).toEqual(["+0.020", "-0.020"]);
    const bars = [...svg.querySelectorAll(".bt-bar")];
    expect(bars.map((bar) => [bar.getAttribute("y"), bar.getAttribute("height"), bar.getAttribute("style")])).toEqual([
      ["6", "32", "fill:var(--up)"],
      ["38", "16", "fill:var(--down)"],
    ]);
    expect(miniFunding([], label).textContent).toBe("no funding history");
  });

  it("shows the open-interest text for a single point and draws the line with tipped columns from two on", () => {
    expect(miniOi([[100, 5e6]], label).textContent).toBe("no open-interest history (Binance keeps ~30 days)");
    const svg = miniOi([[100, 2e9], [200, 1.5e9], [300, Number.NaN]], label);
    expect(svg.querySelector("polyline")!.getAttribute("points")).toBe("38,6 356,70");
    expect(texts(svg)).toEqual(["2.00B", "1.50B"]);
    expect(tips(svg)).toEqual(["T100: $2.00B", "T200: $1.50B"]);
    expect(attrs(svg, "[data-tip]", "width")).toEqual(["6", "6"]);
    expect(miniOi([[1, 7e6], [2, 7e6]], label).querySelector("polyline")!.getAttribute("points")).toBe("38,70 356,70");
    expect([fmtUsdShort(999_000_000), fmtUsdShort(1e9)]).toEqual(["999.0M", "1.00B"]);
  });
});

describe("tips", () => {
  it("shows the tip of the element under the pointer at the given offset and hides it on leaving", () => {
    const host = document.createElement("div");
    const svg = miniFunding([[100, 0.01]], label);
    host.append(svg);
    document.body.append(host);
    const tip = document.createElement("div");
    tip.hidden = true;
    attachTips(host, tip, 12, -28);
    svg.querySelector(".bt-bar")!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 100, clientY: 200 }));
    expect([tip.hidden, tip.textContent, tip.style.left, tip.style.top]).toEqual([false, "T100: 0.0100%", "112px", "172px"]);
    svg.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 1, clientY: 1 }));
    expect(tip.hidden).toBe(true);
    svg.querySelector(".bt-bar")!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 100, clientY: 200 }));
    host.dispatchEvent(new MouseEvent("mouseleave"));
    expect(tip.hidden).toBe(true);
  });
});
