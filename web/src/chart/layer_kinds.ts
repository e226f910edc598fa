// The layers every chart view builds besides the footprint, which the view builds first: one row per layer
// module. Each row makes the layer for one view from its surface and context; the layer's `order` (from
// `layerOrder`) places it in the stack, and its hooks take the range and the live flow, so a new layer is a
// new row and no edit of the view.
import { DrawingLayer } from "../chart-tools/drawing_layer";
import { BubbleLayer } from "./bubble_layer";
import { ChartStudies } from "./chart_studies";
import { IndicatorLines } from "./indicator_lines";
import { MainCvd } from "./main_cvd";
import { MainVolume } from "./main_volume";
import { ProfileLayers } from "./profile_layers";
import { SignalLayer } from "./signal_layer";
import type { ChartLayer, ChartSurface, LayerContext } from "./surface";

export interface LayerKind<Layer extends ChartLayer = ChartLayer> {
  // for the page's diagnostics, which find a layer by it
  readonly name: string;
  make(chart: ChartSurface, context: LayerContext): Layer;
}

// A chart's layers by their rows, for the parts that command one of them.
export interface BuiltLayers {
  layerOf<Layer extends ChartLayer>(kind: LayerKind<Layer>): Layer;
}

export const studiesKind: LayerKind<ChartStudies> = { name: "studies", make: (chart, context) => new ChartStudies(chart, context) };
export const profilesKind: LayerKind<ProfileLayers> = { name: "profiles", make: (chart, context) => new ProfileLayers(chart, context) };
export const signalKind: LayerKind<SignalLayer> = { name: "signals", make: (chart, context) => new SignalLayer(chart, context) };
export const bubbleKind: LayerKind<BubbleLayer> = { name: "bubbles", make: (chart) => new BubbleLayer(chart) };

// the series layers build in this order, which is the library chart's order of drawing them
export const indicatorLinesKind: LayerKind<IndicatorLines> = { name: "indicatorLines", make: (chart, context) => new IndicatorLines(chart, context) };
export const volumeKind: LayerKind<MainVolume> = { name: "volume", make: (chart, context) => new MainVolume(chart, context) };
export const mainCvdKind: LayerKind<MainCvd> = { name: "mainCvd", make: (chart, context) => new MainCvd(chart, context) };

export const drawingsKind: LayerKind<DrawingLayer> = { name: "drawings", make: (chart, context) => new DrawingLayer(chart, context) };

export const layerKinds: readonly LayerKind[] = [studiesKind, profilesKind, signalKind, bubbleKind, indicatorLinesKind, volumeKind, mainCvdKind, drawingsKind];
