// A chart surface and layer context for layer tests: a flat chart with no candles and no answers, each part
// replaced by what the test gives. Commands the test does not give fail, so an unexpected request shows.
import type { IChartApi } from "lightweight-charts";
import type { Tab } from "../shell/ui_state";
import type { ChartApi } from "./chart_api";
import type { PaneOwner } from "./pane_types";
import type { ChartPane, ChartSurface, LayerContext } from "./surface";

// A test's commands answer with the parts of a reply it needs.
type FakeApi = { [K in keyof ChartApi]?: (...args: Parameters<ChartApi[K]>) => Promise<unknown> };
type SurfaceParts = Partial<Omit<ChartSurface, "api">> & { api?: FakeApi };

const answering = (given: FakeApi) =>
  new Proxy(given, {
    get: (target, name) =>
      (target as Record<string | symbol, unknown>)[name] ?? (() => Promise.reject(new Error(`unexpected command ${String(name)}`))),
  }) as ChartApi;

export function fakeSurface(parts: SurfaceParts = {}): ChartSurface {
  const main: ChartPane = { id: "main", el: {} as HTMLElement, plotSize: () => ({ w: 400, h: 300 }), priceToY: () => null, yToPrice: () => null };
  const surface: ChartSurface = {
    tab: { id: "t", name: "BTCUSDT", symbol: "BTCUSDT" } as Tab,
    meta: { tick_size: 0.1, price_precision: 1 },
    chartStyle: {},
    symbol: "BTCUSDT", tfMin: 1, tfMs: 60000, subMinute: false, mask: 65535, candles: [], sessionOffsetMs: 0, alive: true,
    wrapper: {} as HTMLElement, main,
    chartPanes: () => [main],
    color: () => "#000000",
    now: () => 0,
    redraw: () => {},
    addLayer: () => () => {},
    whenIdle: (fn) => fn(),
    lastPrice: 0,
    setStudyVal: () => {},
    valText: () => undefined,
    saveSoon: () => {},
    visibleRange: () => null,
    visibleBars: () => [0, 0],
    setRange: () => {},
    barSpacing: () => 8,
    setSpacing: () => {},
    spacingOption: () => 8,
    scrollToRealTime: () => {},
    xOfBar: () => null,
    timeToX: () => null,
    xToTime: () => 0,
    logicalOf: () => 0,
    timeAtLogical: () => 0,
    ...parts,
    api: answering(parts.api ?? {}),
  };
  return surface;
}

export function fakeContext(parts: Partial<LayerContext> = {}): LayerContext {
  return {
    chart: {} as IChartApi, precision: 1, groupTicks: () => 1, liqRows: () => [], panes: {} as PaneOwner,
    priceScaleWidth: () => 60, crosshairText: (seconds) => String(seconds), candleSource: () => "binance", onFrame: () => () => {},
    ...parts,
  };
}
