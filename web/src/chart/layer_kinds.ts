// The layers every chart view builds besides the footprint, which the view builds first: one row per layer
// module. Each row makes the layer for one view from its surface and context; the layer's `order` (from
// `layerOrder`) places it in the stack, and its hooks take the range and the live flow, so a new layer is a
// new row and no edit of the view.
import { BubbleLayer } from "./bubble_layer";
import { SignalLayer } from "./signal_layer";
import type { ChartLayer, ChartSurface, LayerContext } from "./surface";

export interface LayerKind<Layer extends ChartLayer = ChartLayer> {
  make(chart: ChartSurface, context: LayerContext): Layer;
}

export const signalKind: LayerKind<SignalLayer> = { make: (chart, context) => new SignalLayer(chart, context) };
export const bubbleKind: LayerKind<BubbleLayer> = { make: (chart) => new BubbleLayer(chart) };

export const layerKinds: readonly LayerKind[] = [signalKind, bubbleKind];
