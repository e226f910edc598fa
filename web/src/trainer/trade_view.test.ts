import { describe, expect, it } from "vitest";
import { BlindClock } from "./blind_clock";
import { fillMarks, logLines, readTrade, statusText, tradeLevels, tradeStats } from "./trade_view";

const colour = (name: string) => `<${name}>`;
const trade = (change: Record<string, unknown> = {}) => readTrade({
  status: "open", close_reason: "", side: "long", entry1: 100, entry2: 98, avg_entry: 100, pos_notional: 2000, sl: 95, initial_sl: 95,
  tps: [{ price: 110, hit: true }, { price: 120, hit: false }], realized_r: 0.5, unrealized_r: -0.25, fees: 1.2, funding: -0.202,
  queued_orders: 0, pending_entries: 1, fills: [{ kind: "entry1", time: 3_630, price: 100, notional: 2000, pnl: 0 }],
  log: [{ time: 3_600, text: "Plan placed" }, { time: 3_660, text: "Entry1 filled" }], r_usd: 100, ...change,
});
const stat = (change: Record<string, unknown>, label: string) => tradeStats(trade(change)).find((line) => line.label === label);

describe("the open trade", () => {
  it.each([
    ["pending", { status: "pending" }, "waiting for fill"],
    ["open", {}, "open"],
    ["closed with its reason", { status: "closed", close_reason: "stop loss" }, "closed: stop loss"],
  ])("status %s", (_name, change, want) => expect(statusText(trade(change))).toBe(want));

  it.each([
    ["a negative funding keeps its minus after the dollar", {}, "Funding", "$-0.20", "down"],
    ["a positive funding has its plus", { funding: 1 }, "Funding", "+$1.00", "up"],
    ["realized R in the R form", {}, "Realized (net)", "+0.50R", "up"],
    ["unrealized R while open", {}, "Unrealized", "-0.25R", "down"],
    ["queued orders wait for the next open", { queued_orders: 2 }, "Queued orders", "2 (execute at next open)", "warn"],
    ["the side of a short", { side: "short" }, "Side", "SHORT", "down"],
  ])("%s", (_name, change, label, value, tone) => expect(stat(change, label)).toEqual({ label, value, tone }));

  it("shows no unrealized R once closed and no queued orders when there are none", () => {
    expect(stat({ status: "closed" }, "Unrealized")).toBeUndefined();
    expect(stat({}, "Queued orders")).toBeUndefined();
  });

  it("draws the unfilled entry, the average, the stop and the targets not yet hit", () => {
    expect(tradeLevels(trade(), null, colour).map((level) => [level.title, level.price, level.draggable, level.dashed])).toEqual([
      ["ENTRY 2", 98, false, true], ["AVG", 100, false, false], ["SL", 95, true, false], ["TP2", 120, false, true],
    ]);
  });

  it("draws a dragged stop until it is applied, and nothing draggable once closed", () => {
    expect(tradeLevels(trade(), 97, colour).find((level) => level.id === "sl")).toMatchObject({ price: 97, title: "SL (drag, then Apply)", draggable: true });
    expect(tradeLevels(trade({ status: "closed" }), null, colour).map((level) => [level.title, level.draggable])).toEqual([["SL", false], ["TP2", false]]);
  });

  it.each([
    ["a long's entry buys", "long", "entry1", { text: "E1", position: "belowBar", shape: "arrowUp", color: "<accent>" }],
    ["a long's target sells", "long", "tp1", { text: "TP1", position: "aboveBar", shape: "arrowDown", color: "<up>" }],
    ["a short's entry sells", "short", "entry2", { text: "E2", position: "aboveBar", shape: "arrowDown" }],
    ["a short's stop buys", "short", "sl", { text: "SL", position: "belowBar", shape: "arrowUp", color: "<down>" }],
    ["an unknown kind keeps its name", "long", "odd", { text: "odd", color: "<dim>" }],
  ])("marker: %s", (_name, side, kind, want) => {
    const [mark] = fillMarks(trade({ side, fills: [{ kind, time: 3_630, price: 1, notional: 1, pnl: 0 }] }), [0, 3_600, 7_200], colour);
    expect(mark).toMatchObject({ time: 3_600, ...want });
  });

  it("lists the log newest first in the replay's time form", () => {
    expect(logLines(trade(), new BlindClock(true, 0))).toEqual(["D+0 01:01 · Entry1 filled", "D+0 01:00 · Plan placed"]);
  });

  it("reads a record of any shape without throwing", () => {
    expect(readTrade("nonsense")).toMatchObject({ status: "", fills: [], log: [], tps: [], notional: 0 });
  });
});
