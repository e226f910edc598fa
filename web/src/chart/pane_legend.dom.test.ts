// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { renderPaneLegend } from "./pane_legend";
import type { PaneCfg } from "./pane_config";
import type { PaneLike, PaneSeries } from "./pane_types";

function fakeSeries(name: string, last: number): PaneSeries {
  let visible = true;
  const api = {
    options: () => ({ visible }),
    applyOptions: (o: { visible?: boolean }) => (visible = o.visible ?? visible),
  };
  return { api: api as never, name, color: "#7e57c2", values: new Map(), last };
}

function fakePane(names: string[]) {
  const cfg: PaneCfg = { id: "p1", kind: "ind", h: 110 };
  const pane = {
    view: { saveSoon: () => {}, paneStack: { remove: () => {}, move: () => {} } },
    cfg, legendEl: document.createElement("div"), title: "RSI 14",
    series: names.map((name, i) => fakeSeries(name, 50 + i)),
    valueOf: (entry: PaneSeries) => entry.last,
    renderLegend: () => renderPaneLegend(pane as unknown as PaneLike),
  };
  return pane;
}

const render = (pane: ReturnType<typeof fakePane>) => renderPaneLegend(pane as unknown as PaneLike);
const hideButton = (pane: ReturnType<typeof fakePane>, name: string) =>
  pane.legendEl.querySelector<HTMLButtonElement>(`.lrow[data-name="${name}"] .lbtn[title="Hide"]`)!;

describe("pane legend", () => {
  it("keeps its rows through a rebuild of the same series, showing the new values, and acts on the new series", () => {
    const pane = fakePane(["RSI", "RSI MA"]);
    render(pane);
    const button = hideButton(pane, "RSI MA");
    pane.series = [fakeSeries("RSI", 61), fakeSeries("RSI MA", 62)];
    render(pane);
    expect(hideButton(pane, "RSI MA")).toBe(button);
    expect([...pane.legendEl.querySelectorAll(".lrow:not(.lhead) .lval")].map((v) => v.textContent)).toEqual(["61.000", "62.000"]);
    button.click();
    expect(pane.series[1].api.options().visible).toBe(false);
    expect(pane.cfg.o?.hidden).toBe("RSI MA");
    expect(pane.legendEl.querySelector('.lrow[data-name="RSI MA"]')!.classList.contains("off")).toBe(true);
  });

  it("draws its rows again when the series, the title or the fold change", () => {
    const pane = fakePane(["RSI"]);
    render(pane);
    const rows = () => [...pane.legendEl.querySelectorAll<HTMLElement>(".lrow")];
    const first = rows()[0];
    pane.series = [fakeSeries("RSI", 1), fakeSeries("RSI MA", 2)];
    render(pane);
    expect(rows().map((r) => r.dataset.name ?? "head")).toEqual(["head", "RSI", "RSI MA"]);
    expect(rows()).not.toContain(first);
    pane.title = "RSI 21";
    render(pane);
    expect(pane.legendEl.querySelector(".lhead .lname")!.textContent).toBe("RSI 21");
    pane.legendEl.querySelector<HTMLButtonElement>(".lfold")!.click();
    expect(rows().map((r) => r.dataset.name ?? "head")).toEqual(["head"]);
  });
});
