// The chart view as the browser tests read it: the page's diagnostics handle, the overlay's colours of the
// POC outline and the delta strip, and the wait for a drawn footprint.
import type { Page } from "playwright-core";

// The page's diagnostics handle on the chart view; its shape is the view's own.
export type Probe = { __chart: any };

export const poc = "#f0b90b";
export const deltaPos = "#2ebd85";
export const deltaNeg = "#f6465d";

// The footprint of the current zoom is drawn with cells and nothing is being fetched.
export const footprintSettled = (at: Page, timeout?: number) =>
  at.waitForFunction(
    () => {
      const fp = (window as unknown as Probe).__chart?.fpMode;
      return fp && fp.wide && !fp.feed.busy && fp.feed.bars.size > 0 && !fp.history.busy;
    },
    undefined,
    { timeout },
  );
