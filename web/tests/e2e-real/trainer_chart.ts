// What the trader sees of the trainer chart's price lines.
import type { Page } from "playwright-core";

interface ChartLines {
  levels: Array<{ title: string; price: number }>;
  yOfPrice(price: number): number | null;
}

// The titles of the lines that lie outside the chart's price pane (above it, or below it into the time axis).
export function linesOffPane(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const chart = (window as unknown as { __btChart: ChartLines }).__btChart;
    const pane = document.querySelector("#toolpage .bt-chart-canvas td canvas")?.clientHeight ?? 0;
    return chart.levels.filter((level) => {
      const y = chart.yOfPrice(level.price);
      return y === null || y < 0 || y > pane;
    }).map((level) => level.title);
  });
}
