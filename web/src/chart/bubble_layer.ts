// The big-trade bubbles as a layer: the feed's rows for the visible range, the live trades of the view's own
// flow added as they come, drawn from the list afresh at every paint.
import { BubbleFeed } from "./bubble_feed";
import { drawBubbles } from "./bubbles";
import { appendBubbles, type TradeRow } from "./flow";
import { studyOptions } from "./study_options";
import { layerOrder, type ChartLayer, type ChartPane, type ChartSurface, type LiveFlow } from "./surface";

// the largest bubble reaches this many pixels beyond its time
const reachPx = 80;

export class BubbleLayer implements ChartLayer {
  readonly order = layerOrder.bubbles;
  readonly feed: BubbleFeed;

  constructor(private chart: ChartSurface) {
    this.feed = new BubbleFeed(chart);
  }

  // in time order
  get rows(): TradeRow[] {
    return this.feed.rows;
  }

  rangeSettled(): void {
    void this.feed.fetch(false);
  }

  onFlow({ payload, countsTrades }: LiveFlow): void {
    const tab = this.chart.tab;
    if (countsTrades && tab.bubbles === true && payload.trades) appendBubbles(this.rows, payload.trades, Number(tab.bubbleMin ?? 0), this.chart.mask);
  }

  draw(ctx: CanvasRenderingContext2D, pane: ChartPane): void {
    const chart = this.chart;
    const range = chart.visibleRange();
    if (!range) return;
    const { w, h } = pane.plotSize();
    const reach = reachPx / Math.max(0.01, chart.barSpacing());
    drawBubbles(ctx, this.rows, {
      w, h, so: studyOptions(chart.tab), minNotional: Number(chart.tab.bubbleMin ?? 0), mask: chart.mask,
      from: chart.timeAtLogical(range.from - reach - 1), to: chart.timeAtLogical(range.to + reach + 1),
      x: (t) => chart.timeToX(t), y: (price) => chart.main.priceToY(price), color: (name) => chart.color(name),
    });
  }
}
