// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChartCandle } from "./candles";
import { FrameLoop } from "./frame_loop";
import { fakeSurface } from "./surface_fake.testing";

const candle = (close: number): ChartCandle => ({ time: 60, open: close, high: close, low: close, close, volume: 1, tb: 0, sv: 0, stb: 0 });

describe("the frame loop", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  it("draws again only when the price mapping moved, stops a watcher that left, and runs nothing once stopped", () => {
    let scale = 1;
    const main = { id: "main", el: {} as HTMLElement, plotSize: () => ({ w: 400, h: 300 }), priceToY: (price: number) => price * scale, yToPrice: () => null };
    const log: string[] = [];
    const loop = new FrameLoop(fakeSurface({ candles: [candle(100)], main }), {
      syncScaleWidths: () => log.push("scales"),
      eachFrame: () => log.push("frame"),
      mappingMoved: () => log.push("moved"),
    });
    const leave = loop.onFrame(() => log.push("watch"));
    loop.start();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(log).toEqual(["frame", "moved", "watch", "frame", "watch"]);
    log.length = 0;
    leave();
    scale = 2;
    vi.advanceTimersToNextFrame();
    expect(log).toEqual(["frame", "moved"]);
    log.length = 0;
    loop.stop();
    for (let i = 0; i < 40; i++) vi.advanceTimersToNextFrame();
    expect(log).toEqual([]);
  });
});
