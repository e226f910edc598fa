import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { analyzerTool, runParams, showsOldTradesNote, shownRows } from "./analyzer_settings";

const tab = (extra: Record<string, unknown> = {}): Tab => ({ id: "t1", name: "Analyzer", symbol: "BTCUSDT", kind: "analyzer", ...extra });

describe("analyzer settings", () => {
  it("fills missing and mistyped keys with their defaults and keeps the rest in the tab's own record", () => {
    const owner = tab({ tool: { days: 3, minPct: "8", fp: 1, view: "grid", sort: "size", run: 7, extra: "kept" } });
    const tool = analyzerTool(owner);
    expect(tool).toEqual({ days: 3, minPct: 5, maxMin: 15, fp: true, base: true, minVol: 0, budget: 3000, view: "patterns", sort: "size", extra: "kept" });
    expect(owner.tool).toBe(tool);
    expect(analyzerTool(tab({ tool: [] })).days).toBe(2);
  });

  it.each([
    ["footprint on, 2 days: the budget row, no note", { fp: true, days: 2 }, true, false],
    ["footprint on, 3 days: the budget row and the note", { fp: true, days: 3 }, true, true],
    ["footprint off, 3 days: neither", { fp: false, days: 3 }, false, false],
  ])("%s", (_name, stored, budgetRow, oldNote) => {
    const tool = analyzerTool(tab({ tool: stored }));
    expect(shownRows(tool).map((row) => row.label)).toEqual(
      ["Look back", "Move of at least", "Within", "Coins (24 h volume)", ...(budgetRow ? ["Trade budget"] : [])],
    );
    expect(showsOldTradesNote(tool)).toBe(oldNote);
  });

  it("maps the choices, keeps the budget with footprint off and takes the first chart tab's signal settings completed with defaults", () => {
    const tool = analyzerTool(tab({ tool: { fp: false, budget: 10000, minVol: 5_000_000, maxMin: 30, base: false } }));
    const chart = tab({ kind: undefined, so: { sigStackMin: 4.6, sigImbRatio: 2.5, sigSwing: "x" } });
    const params = runParams(tool, [tab(), chart, tab({ kind: "chart", so: { sigImbRatio: 9 } })]);
    expect(params).toMatchObject({ days: 2, min_pct: 5, max_minutes: 30, footprint: false, baseline: false, min_volume: 5_000_000, trade_budget: 10000 });
    expect(params.sig_cfg).toMatchObject({ imb_ratio: 2.5, stack_min: 5, swing_lookback: 10, absorb_band: 0.35, fade_after_bars: 30 });
    expect(Object.keys(params.sig_cfg!)).toHaveLength(16);
    expect(chart.so).toEqual({ sigStackMin: 4.6, sigImbRatio: 2.5, sigSwing: "x" });
    expect(runParams(tool, [tab()]).sig_cfg).toBeNull();
  });
});
