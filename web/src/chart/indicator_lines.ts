// The main chart's indicator lines: built from the whole candle list, patched at the last bar from live
// data, and hit by the pointer.
import type { ISeriesApi, LineWidth, UTCTimestamp } from "lightweight-charts";
import { lastPoint } from "./indicator_last";
import { computeOverlay, indicatorsOf, lineLook, overlayTypes, type Indicator } from "./indicators";
import { layerOrder, type ChartLayer, type ChartSurface, type LayerContext } from "./surface";

export interface IndicatorSeries {
  ind: Indicator;
  apis: Array<ISeriesApi<"Line">>;
  // values aligned to the candles, one list per line
  values: number[][];
}

export const hitTolerancePx = 12;
const selectedExtraPx = 2;

export class IndicatorLines implements ChartLayer {
  readonly order = layerOrder.series;
  readonly indSeries = new Map<string, IndicatorSeries>();
  // the selected indicator, whose lines are drawn wider
  private selected: string | null = null;

  constructor(
    private host: ChartSurface,
    private context: LayerContext,
  ) {}

  clear(): void {
    for (const entry of this.indSeries.values()) for (const api of entry.apis) this.context.chart.removeSeries(api);
    this.indSeries.clear();
  }

  rebuild(): void {
    this.clear();
    const { candles, meta } = this.host;
    const { chart, precision } = this.context;
    const selected = this.selected;
    if (candles.length === 0) return;
    for (const ind of indicatorsOf(this.host.tab)) {
      if (!overlayTypes.has(ind.type)) continue;
      const values = computeOverlay(ind, candles, this.host);
      const apis = values.map((list, line) => {
        const look = lineLook(ind, line);
        const api = chart.addLineSeries({
          color: look.color, lineWidth: this.width(ind, line, ind.id === selected), lineStyle: look.style, priceLineVisible: false,
          lastValueVisible: ind.type === "vwap", crosshairMarkerVisible: false, autoscaleInfoProvider: () => null,
          priceFormat: { type: "price", precision, minMove: meta.tick_size }, visible: ind.visible !== false,
        });
        api.setData(candles.flatMap((c, i) => (Number.isNaN(list[i]) ? [] : [{ time: c.time as UTCTimestamp, value: list[i] }])));
        return api;
      });
      this.indSeries.set(ind.id, { ind, apis, values });
    }
  }

  private width(ind: Indicator, line: number, selected: boolean): LineWidth {
    return (lineLook(ind, line).width + (selected ? selectedExtraPx : 0)) as LineWidth;
  }

  // the line widths of a selected indicator, or back to their own
  setSelected(id: string, selected: boolean): void {
    if (selected) this.selected = id;
    else if (this.selected === id) this.selected = null;
    const entry = this.indSeries.get(id);
    entry?.apis.forEach((api, line) => api.applyOptions({ lineWidth: this.width(entry.ind, line, selected) }));
  }

  // After the last candle moved or a new one opened: only the last point of each line is computed again.
  refreshLast(): void {
    const candles = this.host.candles;
    const n = candles.length;
    if (n === 0) return;
    for (const entry of this.indSeries.values()) {
      const held = entry.values[0]?.length ?? 0;
      if (held !== n && held !== n - 1) {
        entry.values = computeOverlay(entry.ind, candles, this.host);
      } else {
        lastPoint(entry.ind, candles, entry.values, this.host).forEach((value, line) => {
          if (entry.values[line]) entry.values[line][n - 1] = value;
        });
      }
      entry.values.forEach((list, line) => {
        const value = list[n - 1];
        if (!Number.isNaN(value)) entry.apis[line]?.update({ time: candles[n - 1].time as UTCTimestamp, value });
      });
    }
  }

  // the value of line 0 at a bar, the last bar when none is given
  valueAt(id: string, index?: number): number {
    const line = this.indSeries.get(id)?.values[0];
    if (!line) return Number.NaN;
    return line[index ?? line.length - 1] ?? Number.NaN;
  }

  lineAt(x: number, y: number): string | null {
    const candles = this.host.candles;
    const logical = this.context.chart.timeScale().coordinateToLogical(x);
    if (logical === null) return null;
    const index = Math.round(logical as number);
    if (index < 0 || index >= candles.length) return null;
    let best: string | null = null;
    let bestDistance = hitTolerancePx;
    for (const [id, entry] of this.indSeries) {
      if (entry.ind.visible === false) continue;
      entry.values.forEach((list, line) => {
        for (const i of [index - 1, index, index + 1]) {
          const value = list[i];
          if (value === undefined || Number.isNaN(value)) continue;
          const py = entry.apis[line].priceToCoordinate(value);
          if (py === null) continue;
          const distance = Math.abs(py - y);
          if (distance <= bestDistance) {
            bestDistance = distance;
            best = id;
          }
        }
      });
    }
    return best;
  }

  // the y of an indicator's line 0 at a bar, if it has one there
  yAt(id: string, index: number): number | null {
    const entry = this.indSeries.get(id);
    const value = entry?.values[0]?.[index];
    if (!entry || value === undefined || Number.isNaN(value)) return null;
    return entry.apis[0].priceToCoordinate(value);
  }
}
