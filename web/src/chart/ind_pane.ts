// An indicator pane: the oscillator of the pane's indicator, with its guide levels and title.
import { LineStyle, type LineWidth } from "lightweight-charts";
import { colorWithOpacity } from "../shell/color";
import { indicatorsOf, oscillator } from "./indicators";
import { onBarGrid } from "./pane_series";
import type { PaneLike as PaneView } from "./pane_types";

const histOpacity = 0.7;

export function buildIndicatorPane(pane: PaneView): void {
  const view = pane.view;
  const ind = indicatorsOf(view.tab).find((i) => i.id === pane.cfg.indId);
  const osc = ind ? oscillator(ind, view.candles) : null;
  if (!ind || !osc) {
    pane.setTitle("Indicator");
    return;
  }
  const visible = ind.visible !== false;
  const candles = view.candles;
  if (osc.hist) {
    const up = colorWithOpacity(view.color("up"), histOpacity);
    const down = colorWithOpacity(view.color("down"), histOpacity);
    const api = pane.chart.addHistogramSeries({ priceLineVisible: false, lastValueVisible: false, visible });
    const data = onBarGrid(candles, osc.hist, (value) => (value >= 0 ? up : down));
    api.setData(data);
    pane.register({ api, name: "hist", color: up }, data);
  }
  const width = Math.max(1, Number(ind.width) || 1) as LineWidth;
  let first = true;
  for (const line of osc.lines) {
    const color = (line.main ? ind.color : ind.color2) || view.color("accent");
    const api = pane.chart.addLineSeries({
      color, lineWidth: line.main ? width : 1, lineStyle: line.main ? Number(ind.style) || 0 : LineStyle.Solid,
      priceLineVisible: false, lastValueVisible: line.lastValue, crosshairMarkerVisible: false, visible,
    });
    const data = onBarGrid(candles, line.values);
    api.setData(data);
    pane.register({ api, name: line.name, color }, data);
    if (!first) continue;
    first = false;
    for (const price of osc.levels) {
      api.createPriceLine({ price, color: view.color("dim"), lineWidth: 1, lineStyle: LineStyle.Dashed, axisLabelVisible: false });
    }
  }
  pane.setTitle(osc.title);
}
