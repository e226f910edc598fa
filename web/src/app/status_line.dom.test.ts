// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { elem } from "../shell/elem";
import { unreachableText } from "../shell/status_bar";
import { StatusLine } from "./status_line";

function rig() {
  const bar = elem("div");
  const seen: unknown[] = [];
  const stale: Array<[boolean, string]> = [];
  const status = new StatusLine(bar, {
    health: (raw) => void seen.push(raw),
    topBar: () => ({ setStale: (on, tooltip) => void stale.push([on, tooltip]) }),
    chart: () => ({ onHealth: () => {} }),
    symbol: () => "BTCUSDT",
    tz: () => "UTC",
  });
  return { bar, seen, stale, status };
}

const snapshot = {
  streams: [
    { src: 0, symbol: "BTCUSDT", state: "live", note: "" },
    { src: 1, symbol: "BTCUSDT", state: "stale", note: "no trades 45 s" },
  ],
  throttled: [],
};

describe("status line", () => {
  it("keeps the page-wide stale test, marks the top bar and hands the snapshot on, whether the watchlist is shown or not", () => {
    const { bar, seen, stale, status } = rig();
    status.take(snapshot);
    expect((window as unknown as { __stale: (symbol: string) => boolean }).__stale("BTCUSDT")).toBe(true);
    expect(stale).toEqual([[true, "1: no trades 45 s"]]);
    expect(seen).toEqual([snapshot]);
    expect(bar.textContent).toContain("streams 1/2 live");
  });

  it("says the back end is unreachable, and drops snapshots that arrive while it is", () => {
    const { bar, seen, status } = rig();
    status.reachable = false;
    status.take(snapshot);
    status.unreachable();
    expect(seen).toEqual([]);
    expect(bar.textContent).toContain(unreachableText);
  });
});
