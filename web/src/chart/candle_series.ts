// The main chart's own series: the candlesticks, drawn transparent while the footprint or the TPO draws the
// bars, and the close line of the line and TPO chart types; the last-price label follows the bar in view.
// Each draws from the view's candles and the tab's chart type as they are at the call.
import type { CandlestickData, IChartApi, ISeriesApi, SeriesMarker, Time, UTCTimestamp, WhitespaceData } from "lightweight-charts";
import type { ChartCandle } from "./candles";
import type { ChartSurface } from "./surface";

const transparent = "rgba(0, 0, 0, 0)";

// the chart type and colours the series draws with now
interface SeriesLook {
  // the chart type: "candles", "footprint", "line", "tpo", …
  mode: string;
  // the footprint draws wide bars itself
  footprintBars: boolean;
  chartStyle: Record<string, unknown>;
  color(name: string): string;
}

// a bar without a trade keeps its place on the time axis and draws nothing
const slot = (candle: ChartCandle): WhitespaceData<Time> => ({ time: candle.time as UTCTimestamp });

const bar = (candle: ChartCandle): CandlestickData<Time> | WhitespaceData<Time> =>
  candle.gap ? slot(candle) : { time: candle.time as UTCTimestamp, open: candle.open, high: candle.high, low: candle.low, close: candle.close };

const closeOf = (candle: ChartCandle) => (candle.gap ? slot(candle) : { time: candle.time as UTCTimestamp, value: candle.close });

export class CandleSeries {
  readonly series: ISeriesApi<"Candlestick">;
  private line: ISeriesApi<"Line"> | null = null;
  // the candlestick bars are drawn transparent
  private hiddenBars = false;
  private priceLabelColor = "";

  // `footprintBars`: the footprint draws wide bars itself
  constructor(
    private chart: IChartApi,
    private view: ChartSurface,
    precision: number,
    private footprintBars: () => boolean,
  ) {
    const up = view.color("up");
    const down = view.color("down");
    this.series = chart.addCandlestickSeries({
      upColor: up, downColor: down, borderUpColor: up, borderDownColor: down, wickUpColor: up, wickDownColor: down,
      priceFormat: { type: "price", precision, minMove: view.meta.tick_size },
    });
  }

  private look(): SeriesLook {
    const view = this.view;
    return { mode: String(view.tab.mode), footprintBars: this.footprintBars(), chartStyle: view.chartStyle, color: (name) => view.color(name) };
  }

  // the last bar in view, whose colour the last-price label takes
  private lastInView(): ChartCandle | undefined {
    const { candles } = this.view;
    const range = this.view.visibleRange();
    return candles[range ? Math.min(candles.length - 1, Math.ceil(range.to)) : candles.length - 1];
  }

  setData(): void {
    const { candles } = this.view;
    this.series.setData(candles.map(bar));
    this.line?.setData(candles.map(closeOf));
    this.syncPriceLabel();
  }

  // the candles from `first` on changed or opened
  updateFrom(first: number): void {
    const { candles } = this.view;
    for (let i = Math.max(0, first); i < candles.length; i++) {
      this.series.update(bar(candles[i]));
      this.line?.update(closeOf(candles[i]));
    }
    this.syncPriceLabel();
  }

  applyStyle(): void {
    const look = this.look();
    const { mode, chartStyle: style } = look;
    const up = look.color("up");
    const down = look.color("down");
    this.hiddenBars = look.footprintBars || mode === "line" || mode === "tpo";
    if (this.hiddenBars) {
      this.series.applyOptions({
        upColor: transparent, downColor: transparent, borderUpColor: transparent, borderDownColor: transparent,
        wickUpColor: transparent, wickDownColor: transparent,
      });
    } else {
      const wick = style.wick !== false;
      this.series.applyOptions({
        upColor: String(style.upBody || up), downColor: String(style.downBody || down), borderUpColor: up, borderDownColor: down,
        wickUpColor: wick ? up : transparent, wickDownColor: wick ? down : transparent,
      });
    }
    this.syncPriceLabel();
  }

  // The last-price label and line take the colour of the bar they stand for, the last one in view; with the
  // bars drawn transparent (the footprint draws its own) they are given that colour outright.
  syncPriceLabel(): void {
    const look = this.look();
    const candle = this.lastInView();
    const style = look.chartStyle;
    const rising = candle !== undefined && candle.close >= candle.open;
    const color = this.hiddenBars && candle ? String((rising ? style.upBody : style.downBody) || look.color(rising ? "up" : "down")) : "";
    if (color === this.priceLabelColor) return;
    this.priceLabelColor = color;
    this.series.applyOptions({ priceLineColor: color });
  }

  syncLine(): void {
    const look = this.look();
    const mode = look.mode;
    if (mode !== "line" && mode !== "tpo") {
      if (this.line) this.chart.removeSeries(this.line);
      this.line = null;
      return;
    }
    const options = {
      color: look.color("accent"), lineWidth: (mode === "tpo" ? 1 : 2) as 1 | 2, priceLineVisible: false,
      lastValueVisible: false, crosshairMarkerVisible: true, autoscaleInfoProvider: () => null,
    };
    if (this.line) this.line.applyOptions(options);
    else this.line = this.chart.addLineSeries(options);
    this.line.setData(this.view.candles.map(closeOf));
  }

  setMarkers(list: SeriesMarker<Time>[]): void {
    this.series.setMarkers(list);
  }
}
