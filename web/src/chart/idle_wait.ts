// The user's last wheel turn or press on the chart, and a wait until they have left it alone for a moment,
// so that a rebuild does not stall a drag.
import type { ChartSurface } from "./surface";

const idleMs = 400;

export class IdleWait {
  private lastInteract = 0;

  constructor(
    private chart: Pick<ChartSurface, "alive" | "now">,
    el: HTMLElement,
  ) {
    const interacted = () => (this.lastInteract = chart.now());
    el.addEventListener("wheel", interacted, { capture: true, passive: true });
    el.addEventListener("mousedown", interacted, { capture: true, passive: true });
  }

  whenIdle(fn: () => void): void {
    const wait = this.lastInteract + idleMs - this.chart.now();
    if (wait <= 0) fn();
    else setTimeout(() => this.chart.alive && this.whenIdle(fn), wait);
  }
}
