// The volume histogram at the bottom of the price chart, with its legend row.
import type { ISeriesApi, LineWidth, UTCTimestamp } from "lightweight-charts";
import { colorWithOpacity } from "../shell/color";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import type { ChartCandle } from "./candles";
import { indicatorsOf, volumeAverage } from "./indicators";
import { candleSourceNote } from "./candle_source";
import { legendRow } from "./main_legend";
import { volumeParts } from "./pane_format";
import { layerOrder, type ChartLayer, type ChartSurface, type LayerContext, type LiveFlow } from "./surface";

export class MainVolume implements ChartLayer {
  readonly order = layerOrder.series;
  private series: ISeriesApi<"Histogram"> | null = null;
  private averages: Array<ISeriesApi<"Line">> = [];
  readonly row = elem("div", { class: "volrow" });
  private values = elem("span", { class: "lval" });
  // the candle under the crosshair, whose values the row shows instead of the live bar's
  private crossed: ChartCandle | undefined;

  constructor(
    private host: ChartSurface,
    private context: LayerContext,
  ) {}

  rebuild(): void {
    this.build();
  }

  onFlow({ payload }: LiveFlow): void {
    const candles = this.host.candles;
    if (!payload.px || candles.length === 0) return;
    const last = candles[candles.length - 1];
    this.update(last);
    this.setVals(this.crossed ?? last);
  }

  onCross(candle: ChartCandle | undefined): void {
    this.crossed = candle;
    this.setVals(candle ?? this.host.candles[this.host.candles.length - 1]);
  }

  build(): void {
    if (!this.host.alive) return;
    const { chart, panes } = this.context;
    const { candles } = this.host;
    const volCfg = panes.paneStack.volCfg;
    if (this.series) chart.removeSeries(this.series);
    for (const line of this.averages) chart.removeSeries(line);
    this.series = null;
    this.averages = [];
    this.row.replaceChildren();
    chart.priceScale("right").applyOptions({ scaleMargins: { top: 0.08, bottom: 0.08 } });
    if (!volCfg || candles.length === 0) return;
    const o = volCfg.o ?? {};
    const hidden = o.hidden === "1";
    const up = typeof o.cUp === "string" && o.cUp ? o.cUp : this.host.color("up");
    const down = typeof o.cDown === "string" && o.cDown ? o.cDown : this.host.color("down");
    this.series = chart.addHistogramSeries({
      priceScaleId: "vol", priceFormat: { type: "volume" }, lastValueVisible: false, priceLineVisible: false, visible: !hidden,
    });
    chart.priceScale("vol").applyOptions({ scaleMargins: { top: 0.82, bottom: 0 }, visible: false, borderVisible: false });
    this.series.setData(candles.map((c) => ({
      time: c.time as UTCTimestamp, value: c.volume, color: colorWithOpacity(c.close >= c.open ? up : down, 0.5),
    })));
    this.addAverages(hidden);
    chart.priceScale("right").applyOptions({ scaleMargins: { top: 0.08, bottom: 0.22 } });
    const cfg = volCfg;
    this.row.append(legendRow("Volume", this.host.color("dim"), this.values, [
      { title: hidden ? "Show" : "Hide", icon: hidden ? "eyeoff" : "eye", fn: () => {
        (cfg.o ??= {}).hidden = hidden ? "" : "1";
        this.host.saveSoon();
        this.build();
      } },
      { title: "Settings", icon: "settings", fn: () => shellHooks.paneSettings?.(panes as never, cfg), hidden: !shellHooks.paneSettings },
      { title: "Remove", icon: "close", fn: () => panes.paneStack.remove(cfg.id) },
    ], hidden, { source: candleSourceNote(this.context.candleSource(), this.host.mask) }));
    this.setVals(candles[candles.length - 1]);
  }

  // the tab's volume moving averages on the volume scale
  private addAverages(volumeHidden: boolean): void {
    const { chart } = this.context;
    const { candles } = this.host;
    for (const ind of indicatorsOf(this.host.tab)) {
      if (ind.type !== "volma") continue;
      const values = volumeAverage(ind, candles);
      const line = chart.addLineSeries({
        priceScaleId: "vol", color: ind.color || this.host.color("accent"), lineWidth: Math.max(1, Number(ind.width) || 1) as LineWidth,
        priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: false, autoscaleInfoProvider: () => null,
        visible: ind.visible !== false && !volumeHidden,
      });
      line.setData(candles.flatMap((c, i) => (Number.isNaN(values[i]) ? [] : [{ time: c.time as UTCTimestamp, value: values[i] }])));
      this.averages.push(line);
    }
  }

  // The crosshair candle's volume parts, or the last candle's.
  setVals(candle: ChartCandle | undefined): void {
    if (!candle) return;
    this.values.replaceChildren(...volumeParts(candle).flatMap((part) => [
      elem("span", { class: `vl ${part.tone}`, text: part.letter, style: { color: this.host.color(part.tone) } }),
      elem("span", { class: "vv", text: ` ${part.text} ` }),
    ]));
  }

  update(candle: ChartCandle): void {
    if (!this.series) return;
    const o = this.context.panes.paneStack.volCfg?.o ?? {};
    const tone = candle.close >= candle.open ? (o.cUp || this.host.color("up")) : (o.cDown || this.host.color("down"));
    this.series.update({ time: candle.time as UTCTimestamp, value: candle.volume, color: colorWithOpacity(String(tone), 0.5) });
  }
}
