// Everything that can be added to a chart, as the Indicators dialog lists it: the indicators, the panes,
// the footprint overlays and studies of the tab, and the side panels.
import { shellHooks } from "../shell/hooks";
import { activeOverlays as overlayRows, setOverlay, type OverlayRow, type OverlayView } from "../chart/active_overlays";
import { bubbleKind } from "../chart/layer_kinds";
import { addAnchoredVwap, addIndicator, type IndicatorView } from "./indicator_actions";
import { indicatorTypes } from "./indicator_types";
import { addPane, hasPane, paneKindLabels, removePaneOfKind, type PaneKindView } from "./pane_kinds";
import { openSessionsSettings, type SessionsView } from "./sessions_settings";
import { openSignalSettings, type SignalSettingsView } from "./signal_settings";
import { openOverlaySettings } from "./study_settings";
import { openBarStatsSettings, openBookSettings, openLiqHeatSettings, openLiqSettings, type StudyWindowView } from "./study_windows";

export type CatalogueView = IndicatorView & PaneKindView & StudyWindowView & SessionsView & SignalSettingsView & OverlayView;

export interface CatalogueEntry {
  name: string;
  group: string;
  kw: string;
  single: boolean;
  isOn(): boolean;
  add(): void;
  remove(): void;
  settings?: () => void;
}

// the trading term for the flow of aggressive orders, which names the footprint group
export const orderFlowGroup = "Order flow";

const paneWords: ReadonlyArray<readonly [string, string, string]> = [
  ["volume", "Panes", "volume histogram bars"],
  ["cvd", orderFlowGroup, "cvd cumulative volume delta spot perp"],
  ["delta", orderFlowGroup, "delta bar aggressive"],
  ["oi", orderFlowGroup, "open interest oi derivatives"],
  ["funding", orderFlowGroup, "funding rate derivatives"],
  ["netpos", orderFlowGroup, "net positioning long short ratio nl ns accounts top traders"],
  ["dvol", orderFlowGroup, "delta volume buy sell split"],
];

// [overlay key, tab flag, name, search words]
type Switch = readonly [string, string, string, string];

const overlaySwitches: readonly Switch[] = [
  ["vp", "vpAuto", "Volume profile (sessions / visible range)", "volume profile vp poc value area"],
  ["tpo", "tpo", "TPO / Market profile", "tpo market profile letters"],
  ["bubbles", "bubbles", "Volume bubbles", "bubbles large trades whale"],
  ["diverge", "diverge", "Delta-divergence markers", "divergence delta markers"],
];

const studySwitches: readonly Switch[] = [
  ["sessions", "sessions", "Sessions (Tokyo / London / New York)", "sessions session asia tokyo london new york ny range high low box killzone"],
  ["signals", "signals", "Footprint Signals", "footprint signals stacked imbalance absorption divergence exhaustion unfinished auction trapped poc naked poc"],
  ["barstats", "barStats", "Bar Stats", "bar stats statistics ohlc volume buy sell delta trades legend"],
  ["obheat", "obHeat", "Order Book Heatmap", "order book heatmap bookmap liquidity resting depth"],
  ["obdepth", "obDepth", "OB Depth", "order book depth ladder dom cumulative curve"],
  ["obprof", "obProf", "OB Profile", "order book profile resting liquidity walls histogram"],
  ["liqs", "liqs", "Liquidations (sampled)", "liquidations liquidation forced orders markers feed rekt"],
  ["liqheat", "liqHeat", "Liquidation Heatmap (estimate)", "liquidation heatmap estimate leverage clusters liq levels coinglass"],
];

const panels: ReadonlyArray<readonly [string, string, string]> = [
  ["watch", "Watchlist & stream health", "watchlist health streams"],
  ["tape", "Tape (time & sales)", "tape time sales prints"],
  ["stats", "Market data (funding, L/S, stress…)", "market data stats stress funding long short"],
];

function overlaySettings(view: CatalogueView, key: string): (() => void) | undefined {
  const profiles = () => {
    view.redraw();
    shellHooks.refreshTopbar?.();
  };
  const rowSize = { key: "vpRowMult", label: "Min row size (ticks)", type: "number" as const, min: 1 };
  switch (key) {
    case "vp":
      return () => openOverlaySettings(view, "Volume profile", [
        { key: "vpMode", label: "Mode", type: "select", options: [{ v: "session", l: "Per session" }, { v: "visible", l: "Visible range" }] },
        { key: "vpVa", label: "Value area %", type: "number", min: 10, max: 99 },
        { key: "vpWidth", label: "Max width (px)", type: "number", min: 40 },
        { key: "vpPlacement", label: "Placement", type: "select", options: ["left", "right"] },
        { key: "vpSplit", label: "Bid/ask split", type: "bool" },
        rowSize,
      ], profiles, [["vpUp", "Buy volume / bars", "up"], ["vpDown", "Sell volume", "down"], ["vpLine", "Value-area / profile lines", "accent"]]);
    case "tpo":
      return () => openOverlaySettings(view, "TPO / Market profile", [rowSize], profiles);
    case "bubbles":
      return () => openOverlaySettings(view, "Volume bubbles", [
        { key: "bubbleMin", label: "Minimum trade size (USD)", type: "number", min: 1000, step: 10000 },
      ], () => {
        view.layerOf(bubbleKind).feed.reset();
        view.redraw();
      }, [["bubBuy", "Buy bubbles", "bubble-buy"], ["bubSell", "Sell bubbles", "bubble-sell"]]);
    case "sessions":
      return () => openSessionsSettings(view);
    case "signals":
      return () => openSignalSettings(view);
    case "barstats":
      return () => openBarStatsSettings(view);
    case "obheat":
      return () => openBookSettings(view, "Order Book Heatmap");
    case "obdepth":
      return () => openBookSettings(view, "OB Depth");
    case "obprof":
      return () => openBookSettings(view, "OB Profile");
    case "liqs":
      return () => openLiqSettings(view);
    case "liqheat":
      return () => openLiqHeatSettings(view);
    default:
      return undefined;
  }
}

const never = () => false;
const nothing = () => {};

export function studyCatalogue(view: CatalogueView): CatalogueEntry[] {
  const indicators = indicatorTypes.flatMap((t): CatalogueEntry[] => {
    const group = t.group === "overlay" ? "Overlays" : "Oscillators";
    const add = () => void addIndicator(view, t.type);
    if (t.type !== "vwap") return [{ name: t.label, group, kw: `${t.type} ${t.label}`, single: false, isOn: never, add, remove: nothing }];
    return [
      { name: "VWAP (session, ±σ bands)", group, kw: "vwap volume weighted average price session sigma bands", single: false, isOn: never, add, remove: nothing },
      { name: "VWAP (anchored to a bar)", group, kw: "vwap anchored anchor", single: false, isOn: never, add: () => void addAnchoredVwap(view), remove: nothing },
    ];
  });
  const panes = paneWords.map(([kind, group, words]): CatalogueEntry => ({
    name: paneKindLabels[kind], group, kw: `${kind} ${words}`, single: true,
    isOn: () => hasPane(view, kind), add: () => addPane(view, kind), remove: () => removePaneOfKind(view, kind),
  }));
  const switches = [...overlaySwitches, ...studySwitches].map(([key, flag, name, kw]): CatalogueEntry => ({
    name, group: orderFlowGroup, kw, single: true,
    isOn: () => view.ws[flag] === true,
    add: () => setOverlay(view, key, true),
    remove: () => setOverlay(view, key, false),
    settings: overlaySettings(view, key),
  }));
  const sidePanels = panels.map(([id, name, kw]): CatalogueEntry => ({
    name, group: "Panels", kw, single: true,
    isOn: () => shellHooks.panelOpen?.(id) === true,
    add: () => shellHooks.setPanel?.(id, true),
    remove: () => shellHooks.setPanel?.(id, false),
  }));
  return [...indicators, ...panes, ...switches, ...sidePanels];
}

// The legend's rows of the overlays and studies that are on, each with its catalogue entry's settings.
export function activeOverlays(view: CatalogueView): OverlayRow[] {
  const entries = studyCatalogue(view);
  return overlayRows(view).map((row) => ({ ...row, settings: entries.find((e) => e.name === row.name)?.settings }));
}
