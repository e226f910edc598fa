// The layers every chart view builds besides the footprint, which the view builds first: one row per layer
// module. Each row makes the layer for one view from its surface and context; the layer's `order` (from
// `layerOrder`) places it in the stack, and its hooks take the range and the live flow, so a new layer is a
// new row and no edit of the view.
import { BubbleLayer } from "./bubble_layer";
import { ChartStudies } from "./chart_studies";
import { IndicatorLines } from "./indicator_lines";
import { MainCvd } from "./main_cvd";
import { MainVolume } from "./main_volume";
import { ProfileLayers } from "./profile_layers";
import { SignalLayer } from "./signal_layer";
import type { ChartLayer, ChartSurface, LayerContext } from "./surface";

export interface LayerKind<Layer extends ChartLayer = ChartLayer> {
  make(chart: ChartSurface, context: LayerContext): Layer;
}

export const studiesKind: LayerKind<ChartStudies> = { make: (chart, context) => new ChartStudies(chart, context) };
export const profilesKind: LayerKind<ProfileLayers> = { make: (chart, context) => new ProfileLayers(chart, context) };
export const signalKind: LayerKind<SignalLayer> = { make: (chart, context) => new SignalLayer(chart, context) };
export const bubbleKind: LayerKind<BubbleLayer> = { make: (chart) => new BubbleLayer(chart) };

// the series layers build in this order, which is the library chart's order of drawing them
export const indicatorLinesKind: LayerKind<IndicatorLines> = { make: (chart, context) => new IndicatorLines(chart, context) };
export const volumeKind: LayerKind<MainVolume> = { make: (chart, context) => new MainVolume(chart, context) };
export const mainCvdKind: LayerKind<MainCvd> = { make: (chart, context) => new MainCvd(chart, context) };

export const layerKinds: readonly LayerKind[] = [studiesKind, profilesKind, signalKind, bubbleKind, indicatorLinesKind, volumeKind, mainCvdKind];
