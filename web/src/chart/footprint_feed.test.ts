import { describe, expect, it, vi } from "vitest";
import type { FootprintBar } from "./footprint_bar";
import { FootprintFeed, type FootprintAnswer, type FootprintSource } from "./footprint_feed";
import { footprintNotes, noTickData } from "./footprint_notes";
import { TickHistory, cellGap, historyMessage, type HistoryRun } from "./tick_history";

const bar = (t: number, cells: FootprintBar["cells"] = [[1, 1, 1]]): FootprintBar => ({ t, cells, delta: 0, vol: 2, poc: 1 });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function source(overrides: Partial<FootprintSource> = {}) {
  const calls: Array<[number, number]> = [];
  const state = { key: "BTC|5|1|65535", span: [1000, 2000] as [number, number], settled: 0 };
  const base: FootprintSource = {
    wanted: () => true,
    key: () => state.key,
    span: () => state.span,
    request: async (from, to) => {
      calls.push([from, to]);
      return { bars: [bar(1000)], buffer_start: 5 };
    },
    alive: () => true,
    answered: () => {},
    settled: () => void state.settled++,
    ...overrides,
  };
  return { base, calls, state };
}

describe("FootprintFeed", () => {
  it("fetches the visible span widened by half on each side, once while it stays covered", async () => {
    const { base, calls, state } = source();
    const feed = new FootprintFeed(base);
    await feed.fetch();
    expect(calls).toEqual([[500, 2500]]);
    expect(feed.bars.get(1000)).toBeDefined();
    state.span = [1200, 2400];
    await feed.fetch();
    expect(calls.length).toBe(1);
    state.span = [1200, 2600];
    await feed.fetch();
    expect(calls.length).toBe(2);
  });

  it("keeps a failure's text, keeps the cached bars and never throws", async () => {
    const { base, state } = source();
    const feed = new FootprintFeed(base);
    await feed.fetch();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failing = new FootprintFeed({ ...base, request: () => Promise.reject("BTC is not on the watchlist") });
    const redrawn = state.settled;
    await expect(failing.fetch()).resolves.toBeUndefined();
    expect(failing.err).toBe("BTC is not on the watchlist");
    expect(state.settled).toBe(redrawn + 1); // the text is drawn without waiting for another change
    const timedOut = new FootprintFeed({ ...base, request: () => Promise.reject(new Error("timeout waiting for the Mac (footprint)")) });
    await timedOut.fetch();
    expect(timedOut.err).toBe("timeout waiting for the Mac (footprint)");
    state.span = [5000, 6000];
    (base as { request: FootprintSource["request"] }).request = () => Promise.reject("down");
    await feed.fetch();
    expect(feed.bars.size).toBe(1);
    expect(feed.cover).toEqual([500, 2500]);
    warn.mockRestore();
  });

  it("remembers one wish to fetch during a fetch and serves it after", async () => {
    const answers: Array<ReturnType<typeof deferred<FootprintAnswer>>> = [];
    const { base, state } = source({
      request: () => {
        const next = deferred<FootprintAnswer>();
        answers.push(next);
        return next.promise;
      },
    });
    const feed = new FootprintFeed(base);
    const first = feed.fetch();
    state.span = [3000, 4000];
    void feed.fetch();
    void feed.fetch();
    expect(answers.length).toBe(1);
    answers[0].resolve({ bars: [bar(1000)] });
    await first;
    expect(answers.length).toBe(2);
    answers[1].resolve({ bars: [bar(3000)] });
    await vi.waitFor(() => expect(feed.bars.has(3000)).toBe(true));
    expect(answers.length).toBe(2);
  });

  it("drops an answer for a key that changed while waiting, and empties the cache for the new key", async () => {
    const pending = deferred<FootprintAnswer>();
    let requests = 0;
    const { base, state } = source({
      request: () => (++requests === 1 ? pending.promise : Promise.resolve({ bars: [bar(1000, [[2, 2, 2]])] })),
    });
    const feed = new FootprintFeed(base);
    const first = feed.fetch();
    state.key = "BTC|5|2|65535";
    pending.resolve({ bars: [bar(1000, [[1, 1, 1]])] });
    await first;
    await vi.waitFor(() => expect(requests).toBe(2));
    await vi.waitFor(() => expect(feed.bars.get(1000)?.cells).toEqual([[2, 2, 2]]));
    expect(feed.key).toBe("BTC|5|2|65535");
  });

  it("does nothing outside footprint detail, and stops for a destroyed view", async () => {
    const answered = vi.fn();
    const off = new FootprintFeed(source({ wanted: () => false }).base);
    await off.fetch();
    expect(off.cover).toBeNull();
    const gone = new FootprintFeed(source({ alive: () => false, answered }).base);
    await gone.fetch();
    expect(answered).not.toHaveBeenCalled();
    expect(gone.bars.size).toBe(0);
  });
});

describe("tick history", () => {
  const candles = [0, 60, 120, 180].map((time) => ({ time, open: 1, high: 1, low: 1, close: 1, volume: 0, tb: 0, sv: 0, stb: 0 }));

  it("spans the visible bars of the last three days without cells", () => {
    const bars = new Map([[60000, bar(60000)], [120000, bar(120000, [])]]);
    expect(cellGap(candles, [0, 3], bars, 60000, 200000)).toEqual({ lo: 0, hi: 240000 });
    expect(cellGap(candles, [1, 1], bars, 60000, 200000)).toBeNull();
    expect(cellGap(candles, [0, 3], new Map(), 60000, 259200000 + 150000)).toEqual({ lo: 120000, hi: 240000 });
    const slots = candles.map((candle, i) => (i === 0 || i === 3 ? { ...candle, gap: true as const } : candle));
    expect(cellGap(slots, [0, 3], new Map(), 60000, 200000)).toEqual({ lo: 60000, hi: 180000 });
  });

  function run(answers: Array<{ remaining: boolean } | Error>, overrides: Partial<HistoryRun> = {}) {
    const loads: Array<[number, number]> = [];
    const log: string[] = [];
    const history = new TickHistory();
    const steps: HistoryRun = {
      wanted: () => true,
      gap: () => ({ lo: 100, hi: 200 }),
      alive: () => true,
      load: async (gap) => {
        loads.push([gap.lo, gap.hi]);
        const answer = answers.shift() ?? { remaining: true };
        if (answer instanceof Error) throw answer;
        return answer;
      },
      refetch: () => log.push("refetch"),
      bufferInfo: async () => void log.push("buffer"),
      wait: async () => {},
      failed: (text) => log.push(text),
      redraw: () => log.push(history.busy ? `busy:${history.msg}` : "idle"),
      ...overrides,
    };
    return { history, steps, loads, log };
  }

  it("loads until nothing remains, refetching after each round, and asks no more for that gap", async () => {
    const { history, steps, loads, log } = run([{ remaining: true }, { remaining: false }, { remaining: false }]);
    await history.check(steps);
    expect(loads.length).toBe(2);
    expect(log).toEqual([`busy:${historyMessage}`, "refetch", "refetch", "buffer", "idle"]);
    expect(history.tried).toEqual({ lo: 100, hi: 200 });
    await history.check(steps);
    expect(loads.length).toBe(2);
    await history.check({ ...steps, gap: () => ({ lo: 50, hi: 200 }) });
    expect(loads.length).toBe(3);
  });

  it("stops after 120 requests", async () => {
    const { history, steps, loads } = run([]);
    await history.check(steps);
    expect(loads.length).toBe(120);
    expect(history.tried).toBeNull();
  });

  it("ends a failed run with its text and clears the message", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { history, steps, log } = run([new Error("no route")]);
    await expect(history.check(steps)).resolves.toBeUndefined();
    expect(log).toEqual([`busy:${historyMessage}`, "history: no route", "idle"]);
    expect(history.busy).toBe(false);
    expect(history.msg).toBe("");
    warn.mockRestore();
  });

  it("stops when the view goes away", async () => {
    let alive = true;
    const { history, steps, loads, log } = run([], {
      alive: () => alive,
      refetch: () => (alive = false),
    });
    await history.check(steps);
    expect(loads.length).toBe(1);
    expect(log).not.toContain("buffer");
  });
});

describe("footprint notes", () => {
  const state = { historyMsg: "", liveStart: 0, bufferStart: 0, anyCells: false, err: "", fetching: false, top: 0 };
  it.each([
    ["no cells and nothing running", state, [noTickData]],
    ["a kept error", { ...state, err: "BTC is not on the watchlist", fetching: true }, ["Footprint error: BTC is not on the watchlist"]],
    ["a running fetch", { ...state, fetching: true }, ["Loading footprint…"]],
    ["cells shown", { ...state, anyCells: true }, []],
    ["history loading", { ...state, anyCells: true, historyMsg: historyMessage }, [historyMessage]],
    [
      "bars from history only",
      { ...state, anyCells: true, bufferStart: Date.parse("2024-05-01T08:00:00Z"), liveStart: Date.parse("2024-05-01T09:05:00Z") },
      ["Bars before 09:05 UTC use Binance perp prints only (history); newer bars aggregate the selected venues."],
    ],
    ["live start within two minutes of the buffer", { ...state, anyCells: true, bufferStart: 1e12, liveStart: 1e12 + 120000 }, []],
  ])("%s", (_, input, texts) => {
    expect(footprintNotes(input).map((note) => note.text)).toEqual(texts);
  });

  it.each([
    ["under a one-line legend", 21, [35, 53]],
    ["under the legend's rows", 120, [134, 152]],
  ])("both notes sit below the legend, %s", (_, top, baselines) => {
    const notes = footprintNotes({ ...state, top, historyMsg: historyMessage });
    expect(notes.map((note) => note.y)).toEqual(baselines);
    // an 11 px line rises about 9 px above its baseline
    expect(Math.min(...notes.map((note) => note.y - 9))).toBeGreaterThan(top);
  });
});
