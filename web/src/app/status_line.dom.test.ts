// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { elem } from "../shell/elem";
import { unreachableText } from "../shell/status_bar";
import { StatusLine } from "./status_line";

function rig() {
  const bar = elem("div");
  const seen: unknown[] = [];
  const stale: Array<[boolean, string]> = [];
  const clocks: number[] = [];
  const status = new StatusLine(bar, {
    health: (raw) => void seen.push(raw),
    topBar: () => ({ setStale: (on, tooltip) => void stale.push([on, tooltip]) }),
    chart: () => ({ onHealth: () => {}, onClock: (_, nowMs) => void clocks.push(nowMs) }),
    symbol: () => "BTCUSDT",
    tz: () => "UTC",
  });
  return { bar, seen, stale, clocks, status };
}

const snapshot = {
  streams: [
    { src: 0, symbol: "BTCUSDT", state: "live", note: "" },
    { src: 1, symbol: "BTCUSDT", state: "stale", note: "no trades 45 s" },
  ],
  throttled: [],
};

afterEach(() => vi.useRealTimers());

describe("status line", () => {
  it("keeps the page-wide stale test, marks the top bar and hands the snapshot on, whether the watchlist is shown or not", () => {
    const { bar, seen, stale, status } = rig();
    status.take(snapshot);
    expect((window as unknown as { __stale: (symbol: string) => boolean }).__stale("BTCUSDT")).toBe(true);
    expect(stale).toEqual([[true, "1: no trades 45 s"]]);
    expect(seen).toEqual([snapshot]);
    expect(bar.textContent).toContain("streams 1/2 live");
  });

  it("ticks its clock each second and counts a stream silent once it stops trading, with no new snapshot", () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 11, 28, 12, 0, 0) });
    const { bar, clocks, status } = rig();
    // the back end's clock runs 30 s behind the page's
    const ts = Date.now() - 30_000;
    status.take({ ts, throttled: [], streams: [{ src: 0, symbol: "BTCUSDT", state: "live", note: "", last_trade_ms: ts - 100, median_gap_ms: 50 }] });
    expect(bar.textContent).toContain("streams 1/1 live");
    expect(bar.textContent).toContain("12:00:00");
    // just past the turn of the second, where the bar is drawn again
    vi.advanceTimersByTime(1010);
    expect(bar.textContent).toContain("12:00:01");
    expect(clocks).toEqual([ts, ts + 1005]);
    vi.advanceTimersByTime(5000);
    expect(bar.textContent).toContain("streams 0/1 live");
    expect(bar.textContent).toContain("1 silent stream(s)");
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
