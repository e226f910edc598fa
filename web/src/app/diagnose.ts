// The chart state the page logs a few seconds after a chart loads, for a reader of the back end's log.

// What the log reads of the chart view.
export interface DiagnosedView {
  symbol: string;
  candles: readonly unknown[];
  panes: readonly unknown[];
  reachedStart: boolean;
  fpMode: { feed: { bars: { size: number } }; bufferStart: number };
}

const diagnosedElements = ["app", "tabbar", "topbar", "main", "rail", "left", "center", "mainwrap", "mainchart", "right"];

function geometry(id: string): string {
  const el = document.getElementById(id);
  if (!el) return "none";
  const box = el.getBoundingClientRect();
  const whole = Math.round;
  return `${whole(box.width)}x${whole(box.height)}@${whole(box.left)},${whole(box.top)}`;
}

export function diagnosis(view: DiagnosedView | undefined): Record<string, unknown> {
  return {
    symbol: view?.symbol,
    candles: view?.candles.length ?? 0,
    last: view?.candles[view.candles.length - 1],
    fpBars: view?.fpMode.feed.bars.size ?? 0,
    panes: view?.panes.length ?? 0,
    bufferStart: view?.fpMode.bufferStart,
    reachedStart: view?.reachedStart,
    geometry: Object.fromEntries(diagnosedElements.map((id) => [id, geometry(id)])),
  };
}
