// The build of each data pane kind from the back end's series and the candles, and the live patch of the
// last bar between builds.
import { LineStyle, type SeriesMarker, type Time, type UTCTimestamp } from "lightweight-charts";
import { colorWithOpacity } from "../shell/color";
import { fmtNum } from "../shell/format";
import { hasTakerVolume, type ChartCandle } from "./candles";
import { candleSourceNote } from "./candle_source";
import { buildCvdPane, buildCvdLines } from "./cvd_pane";
import { klineDelta, tickSpan, type CvdAnswer } from "./cvd";
import { buildIndicatorPane } from "./ind_pane";
import { studyHidden } from "./layer_table";
import {
  divergenceMarks, fundingValues, netPositioning, oiBars, oiSumMode, onBarGrid, sumMaxAgeMs, type GridPoint, type OiPoint,
  type PositioningRow,
} from "./pane_series";
import type { PaneLike as PaneView, PaneSeries } from "./pane_types";

const oiLookBackMs = 3024000000;
const hourMs = 3600000;
const positioningLeadMs = 600000;
const volumeFormat = { type: "volume" } as const;

type Options = Record<string, unknown>;
const optionsOf = (pane: PaneView): Options => pane.cfg.o ?? {};
const str = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);
const at = (candle: ChartCandle) => candle.time as UTCTimestamp;

export async function buildPaneKind(pane: PaneView, gen: number): Promise<void> {
  if (pane.view.candles.length === 0) return;
  switch (pane.cfg.kind) {
    case "cvd":
      return buildCvdPane(pane, gen);
    case "delta":
      return buildDelta(pane, gen);
    case "oi":
      return buildOi(pane, gen);
    case "funding":
      return buildFunding(pane, gen);
    case "netpos":
      return buildNetpos(pane, gen);
    case "dvol":
      return buildDvol(pane);
    case "ind":
      return buildIndicatorPane(pane);
    default:
      return;
  }
}

export async function buildGuests(pane: PaneView, gen: number): Promise<void> {
  const guests = pane.cfg.o?.guests;
  if (guests?.length) await buildCvdLines(pane, gen, guests);
}

function histogram(pane: PaneView, name: string, color: string, data: GridPoint[],
  lastValue = false, source = ""): PaneSeries {
  const api = pane.chart.addHistogramSeries({ color, priceLineVisible: false, lastValueVisible: lastValue, priceFormat: volumeFormat });
  api.setData(data);
  return pane.register({ api, name, color, source }, data);
}

function line(pane: PaneView, name: string, color: string, data: GridPoint[], extra: Options = {},
  source = ""): PaneSeries {
  const api = pane.chart.addLineSeries({
    color, lineWidth: 2, priceLineVisible: false, lastValueVisible: true, crosshairMarkerVisible: false, title: name.toUpperCase(), ...extra,
  });
  api.setData(data);
  return pane.register({ api, name, color, source }, data);
}


// ---- delta

interface DeltaBars {
  values: number[];
  // bars taken from the candles' taker volume while the tick source is on
  dim: boolean[];
}

async function deltaBars(pane: PaneView, gen: number): Promise<DeltaBars | null> {
  const view = pane.view;
  const o = optionsOf(pane);
  const usd = view.tab.cvdUsd === true;
  const kline = klineDelta(view.candles, usd);
  if (o.deltaSrc !== "ticks" || view.subMinute) return { values: kline, dim: kline.map(() => false) };
  const { from, to } = tickSpan(view);
  const mask = Number(o.venues ?? view.mask);
  let answer: CvdAnswer;
  try {
    answer = await view.api.cvd(view.symbol, Math.max(1, Math.round(view.tfMin)), from, to, "manual", from, usd, mask);
  } catch {
    return null;
  }
  if (!pane.current(gen)) return null;
  if (typeof answer.buffer_start === "number" && answer.buffer_start !== 0) view.buffer.bufferStart = answer.buffer_start;
  const ticks = new Map<number, number>();
  (answer.t ?? []).forEach((t, i) => ticks.set(t, answer.delta?.all?.[i] ?? Number.NaN));
  const { bufferStart, liveStart } = view.buffer;
  const boundary = liveStart || bufferStart;
  const candles = view.candles;
  const dim = candles.map((c) => c.time * 1000 + view.tfMs <= boundary);
  const values = candles.map((c, i) => {
    if (dim[i]) return kline[i];
    const end = c.time * 1000 + view.tfMs;
    return end <= bufferStart ? Number.NaN : (ticks.get(c.time * 1000) ?? Number.NaN);
  });
  return { values, dim };
}

async function buildDelta(pane: PaneView, gen: number): Promise<void> {
  const view = pane.view;
  const o = optionsOf(pane);
  const bars = await deltaBars(pane, gen);
  if (!bars || !pane.current(gen)) return;
  const pos = str(o.cPos, view.color("delta-pos"));
  const neg = str(o.cNeg, view.color("delta-neg"));
  const candles = view.candles;
  const data = onBarGrid(candles, bars.values, (value, i) => {
    const color = value >= 0 ? pos : neg;
    return bars.dim[i] ? colorWithOpacity(color, 0.45) : color;
  });
  const ticks = o.deltaSrc === "ticks" && !view.subMinute;
  histogram(pane, "Delta", pos, data, true, ticks ? "" : candleSourceNote(view.source, view.mask));
  const usd = view.tab.cvdUsd === true ? ", USD" : "";
  pane.setTitle(ticks
    ? `Delta (all selected venues, tick buffer${usd}) · dim bars = Binance perp klines (before the buffer)`
    : `Delta (Binance perp taker buy − sell${usd}) · exact, whole chart`);
  const markers: SeriesMarker<Time>[] = view.tab.diverge === true && !studyHidden(view.tab, "diverge")
    ? divergenceMarks(candles, bars.values).map(({ index, above }) => ({
      time: at(candles[index]), position: above ? "aboveBar" : "belowBar", color: view.color(above ? "down" : "up"),
      shape: above ? "arrowDown" : "arrowUp", text: "Δ-div",
    }))
    : [];
  view.setMarkers(markers);
}

// ---- open interest

async function buildOi(pane: PaneView, gen: number): Promise<void> {
  const view = pane.view;
  const o = optionsOf(pane);
  const options = { values: str(o.values, "coin"), agg: str(o.agg, "binance"), bridge: o.bridge !== false };
  // The sum needs every venue's last point up to its age limit before the first bar: a venue whose points
  // all lie before the window would otherwise drop out of the total instead of emptying it.
  const before = oiSumMode(options) ? sumMaxAgeMs : hourMs;
  const from = Math.max(view.candles[0].time * 1000 - before, view.now() - oiLookBackMs);
  let points: OiPoint[];
  try {
    points = ((await view.api.oiSeries(view.symbol, from, o.clean !== false)) ?? []) as OiPoint[];
  } catch {
    return;
  }
  if (!pane.current(gen) || !Array.isArray(points)) return;
  const candles = view.candles;
  const bars = oiBars(candles, view.tfMs, points, options);
  const usd = options.values === "usd";
  const priceFormat = { type: "custom" as const, minMove: 1, formatter: (v: number) => (usd ? `$${fmtNum(v, 2)}` : fmtNum(v, 3)) };
  const custom = o.seriesColor === "custom" ? str(o.color, "#35c0d8") : "";
  const marker = o.marker !== false;
  const name = oiSumMode(options) ? "Open Interest (all venues)" : "Open Interest";
  if (o.render === "line") {
    const data = onBarGrid(candles, bars.map((bar) => bar?.close ?? Number.NaN));
    line(pane, name, custom || view.color("oi"), data, { lineWidth: Number(o.width ?? 2), lastValueVisible: marker, priceFormat });
  } else {
    const up = custom || str(o.up, view.color("up"));
    const down = custom || str(o.down, view.color("down"));
    const api = pane.chart.addCandlestickSeries({
      upColor: up, downColor: down, borderUpColor: up, borderDownColor: down, wickUpColor: up, wickDownColor: down,
      priceLineVisible: false, lastValueVisible: marker, priceFormat,
    });
    const data = bars.map((bar, i) => (bar ? { time: at(candles[i]), ...bar } : { time: at(candles[i]) }));
    api.setData(data);
    pane.register({ api, name, color: up }, data.filter((bar) => "close" in bar));
  }
  pane.setTitle(name);
}

// ---- funding

async function buildFunding(pane: PaneView, gen: number): Promise<void> {
  const view = pane.view;
  let curve: Array<[number, number]>;
  try {
    curve = ((await view.api.fundingCurve(view.symbol)) ?? []) as Array<[number, number]>;
  } catch {
    if (pane.current(gen)) pane.setTitle("Funding rate unavailable");
    return;
  }
  if (!pane.current(gen) || !Array.isArray(curve)) return;
  const candles = view.candles;
  const values = fundingValues(candles, view.tfMs, curve);
  const data = onBarGrid(candles, values);
  const color = str(optionsOf(pane).cLine, view.color("funding"));
  const series = line(pane, "Funding Rate", color, data, {
    priceFormat: { type: "custom", minMove: 0.0001, formatter: (v: number) => `${v.toFixed(4)}%` },
  });
  series.percent = 4;
  pane.setTitle("Funding Rate");
}

// ---- net positioning

interface PositioningAnswer {
  period_ms?: number;
  rows?: PositioningRow[];
}

const positioningLines = [
  { column: 1, key: "npGlobal", name: "accounts", option: "cNpA", fallback: "#4c8dff" },
  { column: 2, key: "npTop", name: "top accounts", option: "cNpB", fallback: "#ff9f43" },
  { column: 3, key: "npPos", name: "top positions", option: "cNpC", fallback: "#b57bff" },
] as const;

async function buildNetpos(pane: PaneView, gen: number): Promise<void> {
  const view = pane.view;
  const o = optionsOf(pane);
  const study = (view.tab.so ?? {}) as Options;
  const candles = view.candles;
  let answer: PositioningAnswer;
  try {
    answer = ((await view.api.positioningSeries(view.symbol, Math.max(1, Math.round(view.tfMin)), candles[0].time * 1000 - positioningLeadMs))
      ?? {}) as PositioningAnswer;
  } catch {
    if (pane.current(gen)) pane.setTitle("Net positioning unavailable");
    return;
  }
  if (!pane.current(gen)) return;
  const rows = Array.isArray(answer.rows) ? answer.rows : [];
  const period = Number(answer.period_ms ?? 300000);
  const percent = { type: "custom" as const, minMove: 0.01, formatter: (v: number) => `${v.toFixed(2)}%` };
  let zeroed = false;
  for (const spec of positioningLines) {
    if (study[spec.key] === false) continue;
    const color = str(o[spec.option], spec.fallback);
    const values = netPositioning(candles, view.tfMs, rows, period, spec.column);
    const series = line(pane, `NL/NS ${spec.name}`, color, onBarGrid(candles, values), { priceFormat: percent });
    series.percent = 2;
    if (!zeroed) {
      series.api.createPriceLine({ price: 0, color: view.color("dim"), lineWidth: 1, lineStyle: LineStyle.Dashed, axisLabelVisible: false });
      zeroed = true;
    }
    if (study.npRaw === true) {
      const raw = netPositioning(candles, view.tfMs, rows, period, spec.column, true);
      line(pane, `L/S ratio ${spec.name}`, color, onBarGrid(candles, raw), {
        lineWidth: 1, lineStyle: LineStyle.Dotted, priceScaleId: "npraw", lastValueVisible: false,
      });
      pane.chart.priceScale("npraw").applyOptions({ visible: false, scaleMargins: { top: 0.1, bottom: 0.1 } });
    }
  }
  pane.setTitle(`Net Positioning (proxy) · (L−S)/(L+S) of Binance long/short ratios · ${Math.round(period / 60000)}m samples`);
}

// ---- delta volume

function dvolPoints(pane: PaneView, candle: ChartCandle) {
  const m = pane.view.tab.cvdUsd === true ? candle.close : 1;
  const buy = candle.tb * m;
  const sell = -(candle.volume - candle.tb) * m;
  return { buy, sell, net: buy + sell };
}

function buildDvol(pane: PaneView): void {
  const view = pane.view;
  const o = optionsOf(pane);
  const candles = view.candles;
  const points = candles.map((c) => (hasTakerVolume(c) ? dvolPoints(pane, c) : null));
  const part = (key: "buy" | "sell" | "net") => onBarGrid(candles, points.map((p) => p?.[key] ?? Number.NaN));
  const buy = str(o.cBuy, view.color("up"));
  const sell = str(o.cSell, view.color("down"));
  const source = candleSourceNote(view.source, view.mask);
  histogram(pane, "Buy volume", colorWithOpacity(buy, 0.75), part("buy"), false, source);
  histogram(pane, "Sell volume", colorWithOpacity(sell, 0.75), part("sell"), false, source);
  line(pane, "Net delta", str(o.cNet, view.color("accent")), part("net"), { lineWidth: 1.5, priceFormat: volumeFormat }, source);
  pane.setTitle("Delta Volume · buy up / sell down + net delta · Binance perp taker volume (exact, whole chart)");
}

// ---- live

export function livePatch(pane: PaneView): void {
  const last = pane.view.candles[pane.view.candles.length - 1];
  if (!last) return;
  const time = at(last);
  // a bar without a value yet still takes its place on the pane's bar grid
  const update = (entry: PaneSeries | undefined, value: number, color?: string) => {
    if (!entry) return;
    if (Number.isNaN(value)) {
      entry.api.update({ time });
      return;
    }
    entry.api.update(color ? { time, value, color } : { time, value });
    entry.values.set(last.time, value);
    entry.last = value;
  };
  if (pane.cfg.kind === "delta") {
    const o = optionsOf(pane);
    const [value] = klineDelta([last], pane.view.tab.cvdUsd === true);
    const color = value >= 0 ? str(o.cPos, pane.view.color("delta-pos")) : str(o.cNeg, pane.view.color("delta-neg"));
    update(pane.series[0], value, color);
  } else if (pane.cfg.kind === "dvol") {
    const { buy, sell, net } = hasTakerVolume(last) ? dvolPoints(pane, last) : { buy: Number.NaN, sell: Number.NaN, net: Number.NaN };
    update(pane.series[0], buy);
    update(pane.series[1], sell);
    update(pane.series[2], net);
  }
  pane.renderValues();
}
