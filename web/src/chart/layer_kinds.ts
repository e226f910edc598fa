// The layers every chart view builds besides the footprint, which the view builds first: one row per layer
// module. Each row makes the layer for one view; `order` (from `layerOrder`) places it in the stack.
import type { ChartLayer, ChartSurface } from "./surface";

export type LayerKind = (chart: ChartSurface) => ChartLayer;

export const layerKinds: readonly LayerKind[] = [];
