// The settings windows of the chart studies, from their option fields: the three order-book studies with
// the two book rows they share, liquidations, the liquidation-heat estimate and the bar statistics.
import type { Field } from "../shell/forms";
import type { ChartCandle } from "../chart/candles";
import { openStudySettings, type SettingsTabView } from "./study_settings";

export interface StudyWindowView extends SettingsTabView {
  redraw(): void;
  readonly overlay: {
    readonly studies: {
      bookChanged(): void;
      onCross(candle: ChartCandle | undefined): void;
      fetchLiqs(): Promise<void>;
      lhKey: string;
      lhAt: number;
    };
  };
}

const num = (key: string, label: string, min?: number, max?: number, step?: number): Field =>
  ({ key, label, type: "number", min, max, step });
const bool = (key: string, label: string): Field => ({ key, label, type: "bool" });
const colour = (key: string, label: string): Field => ({ key, label, type: "color" });

const bookFields: Record<string, Field[]> = {
  "Order Book Heatmap": [
    num("heatWindow", "Window (minutes, max 30)", 1, 30),
    { key: "heatRamp", label: "Colour ramp", type: "select", options: [{ v: "hue", l: "Bid / ask hues" }, { v: "thermal", l: "Thermal" }] },
    colour("heatBid", "Bid hue"),
    colour("heatAsk", "Ask hue"),
    num("heatOpacity", "Opacity", 0.1, 1, 0.05),
  ],
  "OB Depth": [
    { key: "depthMode", label: "Display", type: "select", options: [{ v: "ladder", l: "Ladder (top N levels)" }, { v: "curve", l: "Cumulative curve" }] },
    num("depthLevels", "Levels per side (ladder)", 3, 30),
    num("depthGroup", "Group levels ×", 1, 50),
    num("depthWidth", "Width (px)", 80, 400),
  ],
  "OB Profile": [
    num("profWidth", "Max width (px)", 40, 500),
    colour("profBid", "Bid colour"),
    colour("profAsk", "Ask colour"),
    num("profOpacity", "Opacity", 0.1, 1, 0.05),
  ],
};

const sharedBookFields = [
  num("obRange", "Book range ± % of price (shared)", 0.5, 10, 0.5),
  num("obBucket", "Price bucket, ticks (0 = auto, shared)", 0),
];

const bookNote = "Live Binance USDT-M perp depth (public stream, no key). Only a rolling window (≤30 min) is kept in memory, " +
  "bucketed by price; it starts recording when the study is added. Resting orders can be pulled or spoofed — this is not traded volume.";

export function openBookSettings(view: StudyWindowView, name: keyof typeof bookFields | string): void {
  const fields = bookFields[name];
  if (fields) openStudySettings(view, name, [...fields, ...sharedBookFields], () => view.overlay.studies.bookChanged(), bookNote);
}

export function openLiqSettings(view: StudyWindowView): void {
  openStudySettings(view, "Liquidations", [
    num("liqMin", "Minimum notional (USD)", 1000, undefined, 5000),
    num("liqScale", "Marker size ×", 0.3, 4, 0.1),
    colour("liqLong", "Long liquidated colour"),
    colour("liqShort", "Short liquidated colour"),
    bool("liqFeed", "Show scrolling feed"),
    num("liqHours", "History (hours, max 72)", 1, 72),
  ], () => void view.overlay.studies.fetchLiqs(),
  "Binance forceOrder stream: the exchange sends at most one liquidation per symbol per second, so totals are a sample, " +
    "not every event. Events are recorded from app start (kept 3 days).");
}

export function openLiqHeatSettings(view: StudyWindowView): void {
  const studies = view.overlay.studies;
  openStudySettings(view, "Liquidation Heatmap (estimate)", [
    ...[5, 10, 25, 50, 100].map((lev) => bool(`lev${lev}`, `${lev}× bucket`)),
    num("lhMmr", "Maintenance margin %", 0, 5, 0.1),
    num("lhDays", "OI lookback (days)", 1, 30),
    num("lhOpacity", "Opacity", 0.1, 1, 0.05),
    colour("lhLong", "Long liq levels colour"),
    colour("lhShort", "Short liq levels colour"),
  ], () => {
    studies.lhKey = "";
    studies.lhAt = 0;
    view.redraw();
  },
  "ESTIMATE only. There is no free feed of real resting liquidation levels on CEXes. Each increase in Binance open interest " +
    "is assumed to open positions at that bar's typical price, split 50/50 long/short across the chosen leverage buckets " +
    "(weights 15/30/30/15/10%); a level disappears when price trades through it, and shrinks when OI falls. " +
    "It will not match CoinGlass or any other model.");
}

export function openBarStatsSettings(view: StudyWindowView): void {
  openStudySettings(view, "Bar Stats", [
    bool("bsOhlc", "OHLC"), bool("bsVol", "Total volume"), bool("bsBuySell", "Buy / sell volume"), bool("bsDelta", "Delta"),
    bool("bsCount", "Trade count"), bool("bsAvg", "Average trade size"), bool("bsMax", "Largest trade"),
  ], () => view.overlay.studies.onCross(undefined),
  "Per-bar numbers come from the tick buffer (all selected venues); outside it only the exchange kline totals (buy/sell/delta) are shown.");
}
