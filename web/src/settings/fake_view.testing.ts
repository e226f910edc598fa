// A chart view reduced to what the settings windows call, recording the rebuilds they ask for.
import { vi } from "vitest";
import { newTab, type Tab } from "../shell/ui_state";
import { indicatorsOf } from "../chart/indicators";
import { bubbleKind, signalKind, volumeKind, type LayerKind } from "../chart/layer_kinds";
import { panesOf, type PaneCfg } from "../chart/pane_config";

export function fakeView(tab: Tab = newTab()) {
  const view = {
    ws: tab,
    get tab() {
      return view.ws;
    },
    symbol: tab.symbol,
    tfMin: 5,
    panes: [] as Array<{ cfg: PaneCfg; build: ReturnType<typeof vi.fn> }>,
    paneStack: {
      get list() {
        return view.panes;
      },
      volCfg: null as PaneCfg | null,
      add(cfg: PaneCfg) {
        const list = panesOf(view.ws);
        if (!list.includes(cfg)) list.push(cfg);
        if (cfg.kind === "volume") view.paneStack.volCfg = cfg;
        else view.panes.push({ cfg, build: vi.fn(async () => {}) });
      },
      remove(id: string) {
        view.ws.panes = panesOf(view.ws).filter((c) => c.id !== id);
        view.panes = view.panes.filter((p) => p.cfg.id !== id);
        if (view.paneStack.volCfg?.id === id) view.paneStack.volCfg = null;
      },
    },
    volume: { build: vi.fn() },
    buildMainCvd: vi.fn(async () => {}),
    indicators: {
      rebuild: vi.fn(),
      select: vi.fn(),
      remove(id: string) {
        view.ws.indicators = indicatorsOf(view.ws).filter((i) => i.id !== id);
        for (const cfg of panesOf(view.ws).filter((c) => c.indId === id)) view.paneStack.remove(cfg.id);
      },
      pickAnchor: vi.fn(() => () => {}),
      wrapper: document.createElement("div"),
      chartEl: document.createElement("div"),
      xToTime: (x: number) => x * 1000,
      barStart: (t: number) => t - (t % 60000),
    },
    legend: { renderIndLegend: vi.fn() },
    saveSoon: vi.fn(),
    redraw: vi.fn(),
    bubbles: { feed: { reset: vi.fn() } },
    valText: () => undefined,
    signals: { onSettingsChanged: vi.fn() },
    // the layers above by their rows
    layerOf: (kind: LayerKind) => new Map<LayerKind, unknown>([[signalKind, view.signals], [bubbleKind, view.bubbles], [volumeKind, view.volume]]).get(kind) as never,
    overlay: { studies: { bookChanged: vi.fn(), onCross: vi.fn(), fetchLiqs: vi.fn(async () => {}), lhKey: "k", lhAt: 5 } },
  };
  for (const cfg of panesOf(tab)) view.paneStack.add(cfg);
  return view;
}

export type FakeView = ReturnType<typeof fakeView>;
