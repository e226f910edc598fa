import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { activeOverlays, setOverlay, type OverlayView } from "./active_overlays";
import { bubbleKind, signalKind, type LayerKind } from "./layer_kinds";

function viewOf(tab: Record<string, unknown>, kinds: string[] = []) {
  const calls: string[] = [];
  const panes = kinds.map((kind) => ({ cfg: { kind }, build: async () => void calls.push(`build ${kind}`) }));
  const layers = new Map<LayerKind, unknown>([
    [bubbleKind, { feed: { reset: () => calls.push("reset bubbles") } }],
    [signalKind, { onSettingsChanged: () => calls.push("signals") }],
  ]);
  const view: OverlayView = {
    ws: tab as Tab, panes,
    paneStack: { add: (cfg) => calls.push(`add ${cfg.kind} ${cfg.h}`) },
    redraw: () => calls.push("redraw"), saveSoon: () => calls.push("save"),
    valText: (key) => `value of ${key}`,
    layerOf: (kind) => layers.get(kind) as never,
    overlay: { studies: { fetchLiqs: async () => void calls.push("liqs") } },
  };
  return { view, calls };
}

describe("active overlays", () => {
  it("lists what is on in the legend's order, with values for the studies only", () => {
    const { view } = viewOf({ liqHeat: true, signals: true, bubbles: true, vpAuto: true, sessions: false, barStats: true });
    expect(activeOverlays(view).map((row) => [row.key, row.name, row.val])).toEqual([
      ["vp", "Volume profile (sessions / visible range)", undefined],
      ["bubbles", "Volume bubbles", undefined],
      ["barstats", "Bar Stats", "value of barstats"],
      ["signals", "Footprint Signals", "value of signals"],
      ["liqheat", "Liquidation Heatmap (estimate)", "value of liqheat"],
    ]);
  });

  it("a row's remove switches it off, redraws and saves", () => {
    const { view, calls } = viewOf({ tpo: true });
    activeOverlays(view)[0].remove();
    expect(view.ws.tpo).toBe(false);
    expect(calls).toEqual(["redraw", "save"]);
  });

  it.each([
    ["a study fills its options first", "obheat", [], ["redraw", "save"], true],
    ["the signals start again", "signals", [], ["signals", "redraw", "save"], true],
    ["liquidations are fetched", "liqs", [], ["liqs", "redraw", "save"], true],
    ["bubbles start again", "bubbles", [], ["reset bubbles", "redraw", "save"], false],
    ["divergence adds a delta pane", "diverge", [], ["add delta 120", "redraw", "save"], false],
    ["divergence rebuilds the delta pane there is", "diverge", ["cvd", "delta"], ["build delta", "redraw", "save"], false],
  ])("switching on: %s", (_, key, kinds, want, options) => {
    const tab: Record<string, unknown> = {};
    const { view, calls } = viewOf(tab, kinds);
    setOverlay(view, key, true);
    expect(calls).toEqual(want);
    expect(activeOverlays(view).map((row) => row.key)).toEqual([key]);
    expect(typeof tab.so === "object").toBe(options);
  });
});
