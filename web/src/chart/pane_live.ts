// How the "flow" events reach the panes: which kinds patch their last bar, which ask for a rebuild, and the
// rebuild that waits for a quiet moment and an idle user, but never longer than its delay while trades go on.
import { debounce } from "../shell/timing";

export interface LiveActions {
  // patch the last bar now (at most every 400 ms)
  patch: boolean;
  // rebuild once the flow calms down
  rebuildSoon: boolean;
}

const tickKinds = new Set(["cvd", "delta", "dvol"]);

export function liveActions(kind: string, trades: number, guests: number): LiveActions {
  const busy = trades > 0;
  const ticks = tickKinds.has(kind);
  return { patch: busy && ticks, rebuildSoon: busy && (ticks || guests > 0) };
}

// The rebuild runs delayMs after the last call, and at least every delayMs while calls go on; either way
// only once the user is idle.
export function rebuildSchedule(delayMs: number, whenIdle: (fn: () => void) => void, rebuild: () => void): () => void {
  return debounce(() => whenIdle(rebuild), delayMs, delayMs);
}
