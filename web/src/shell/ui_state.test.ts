import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { typedInvoke } from "../transport/api";
import { ambrelPalette, darkPalette } from "./themes";
import { copyTab, createUiStore, newTab, type Tab } from "./ui_state";

// The test runner's process object, for watching unhandled rejections.
const runner = (globalThis as unknown as {
  process: { on(event: string, fn: () => void): void; off(event: string, fn: () => void): void };
}).process;

// A back end whose key-value table is a map; failing commands reject like the real transport.
function fakeBackend(entries: Record<string, string> = {}, failing = new Set<string>()) {
  const kv = new Map(Object.entries(entries));
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (failing.has(cmd)) throw "back end unreachable";
    if (cmd === "kv_get") return kv.get(String(args.key)) ?? null;
    if (cmd === "kv_set") {
      kv.set(String(args.key), String(args.value));
      return null;
    }
    throw `Command ${cmd} not found`;
  };
  return { kv, calls, invoke };
}

function fakeStorage(entries: Record<string, string> = {}, broken = false) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    storage: () => {
      if (broken) throw new Error("storage blocked");
      return { getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value) };
    },
  };
}

function storedDoc(fields: Record<string, unknown> = {}) {
  const tab = { ...newTab("ETHUSDT"), id: "tabA" };
  return JSON.stringify({ v: 1, tabs: [tab], active: "tabA", tzMigrated: true, ...fields });
}

function setup(opts: { kv?: Record<string, string>; local?: Record<string, string>; isDesktop?: boolean; failing?: string[] } = {}) {
  const backend = fakeBackend(opts.kv, new Set(opts.failing));
  const local = fakeStorage(opts.local);
  const warn = vi.fn();
  const store = createUiStore({ invoke: typedInvoke(backend.invoke), isDesktop: opts.isDesktop ?? true, storage: local.storage, warn });
  return { backend, local, warn, store };
}

describe("restoreState", () => {
  const defaultsCases: Array<[string, string]> = [
    ["version 2", storedDoc({ v: 2 })],
    ["empty tabs", storedDoc({ tabs: [] })],
    ["tabs not a list", storedDoc({ tabs: "x" })],
    ["not JSON", "{not json"],
    ["a bare number", "42"],
    ["null", "null"],
  ];
  it.each(defaultsCases)("%s keeps the defaults", async (_name, text) => {
    const { store } = setup({ kv: { "ui:state": text } });
    await store.restoreState();
    expect(store.uiState.s.tabs).toHaveLength(1);
    expect(store.uiState.s.tabs[0].symbol).toBe("BTCUSDT");
  });

  it("logs a document that does not parse as bad saved state", async () => {
    const { store, warn } = setup({ kv: { "ui:state": "{not json" } });
    await store.restoreState();
    expect(warn).toHaveBeenCalledWith("bad saved state", expect.anything());
  });

  const hostileCases: Array<[string, Record<string, unknown>]> = [
    ["palette is a list", { palette: [1, 2] }],
    ["palette colour is a number", { palette: { bg: 5 } }],
    ["layout is a text", { layout: "wide" }],
    ["active is a number", { active: 7 }],
    ["tab is null", { tabs: [null] }],
    ["tab without id", { tabs: [{ symbol: "X" }] }],
    ["tab symbol is an object", { tabs: [{ id: "t", symbol: { x: 1 } }] }],
    ["theme is a list", { theme: ["custom"] }],
  ];
  it.each(hostileCases)("%s restores the defaults and logs", async (_name, fields) => {
    const { store, warn } = setup({ kv: { "ui:state": storedDoc(fields) } });
    await expect(store.restoreState()).resolves.toBeUndefined();
    expect(store.uiState.s.tabs[0].symbol).toBe("BTCUSDT");
    expect(store.uiState.s.palette).toEqual(darkPalette);
    expect(warn).toHaveBeenCalledWith("bad saved state", expect.anything());
  });

  it("a prototype key in the stored text changes no object's prototype", async () => {
    const text = storedDoc().replace('"v":1', '"v":1,"__proto__":{"polluted":true}');
    const { store } = setup({ kv: { "ui:state": text } });
    await store.restoreState();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(store.uiState.s.tabs[0].symbol).toBe("ETHUSDT");
  });

  it("an unknown active id activates the first tab", async () => {
    const { store } = setup({ kv: { "ui:state": storedDoc({ active: "closed" }) } });
    await store.restoreState();
    expect(store.uiState.s.active).toBe("tabA");
    expect(store.activeTab().id).toBe("tabA");
  });

  it("fills fields added since the document was written and keeps stored ones", async () => {
    const { store } = setup({
      kv: { "ui:state": storedDoc({ tabs: [{ id: "old", symbol: "SOLUSDT", tfMin: 15 }], layout: { density: "compact" } }) },
    });
    await store.restoreState();
    const [tab] = store.uiState.s.tabs;
    expect(tab).toMatchObject({ id: "old", symbol: "SOLUSDT", tfMin: 15, mode: "candles", vpVa: 70 });
    expect(store.uiState.s.layout).toEqual({ leftW: 260, rightW: 340, density: "compact" });
  });

  it("migrates old themes, colours, kinds, CVD modes and time zones", async () => {
    const tabs = [
      { id: "a", symbol: "X", kind: "fundarb", name: "Funding" },
      { id: "b", symbol: "Y", cvdMode: "session" },
      { id: "c", symbol: "Z", cvdMode: "session", cvdModeChosen: true },
    ];
    const palette = { ...ambrelPalette, sevHigh: "#123456", cvdPerp: "#f0b90b" };
    const { store } = setup({
      kv: { "ui:state": storedDoc({ tabs, active: "a", theme: "custom", palette, tz: "UTC", tzMigrated: undefined }) },
    });
    await store.restoreState();
    const s = store.uiState.s;
    expect(s.tabs.map((tab: Tab) => [tab.kind, tab.name, tab.cvdMode])).toEqual([
      ["home", "New tab", "continuous"],
      [undefined, "Y", "continuous"],
      [undefined, "Z", "session"],
    ]);
    expect(s.palette).toMatchObject({ cvdPerp: "#f6465d", cvdSpot: "#4c8dff", cvdAll: "#9aa4b8" });
    expect(s.tz).toBe("local");
    expect(s.tzMigrated).toBe(true);
  });

  it("a cvdPerp that differs from the old default only in case keeps its CVD colours", async () => {
    const palette = { ...darkPalette, cvdPerp: "#F0B90B", cvdSpot: "#010101" };
    const { store } = setup({ kv: { "ui:state": storedDoc({ palette }) } });
    await store.restoreState();
    expect(store.uiState.s.palette).toMatchObject({ cvdPerp: "#F0B90B", cvdSpot: "#010101" });
  });

  it("a browser without its own document shows the desktop's and saves only under its own key", async () => {
    vi.useFakeTimers();
    try {
      const desktop = storedDoc();
      const { store, backend } = setup({ kv: { "ui:state": desktop }, isDesktop: false });
      await store.restoreState();
      expect(store.stateKey).toBe("ui:state:remote");
      expect(store.uiState.s.tabs[0].symbol).toBe("ETHUSDT");
      store.uiState.s.tabs[0].symbol = "DOGEUSDT";
      store.saveSoon();
      await vi.runAllTimersAsync();
      await store.saveNow();
      const keys = backend.calls.filter((call) => call.cmd === "kv_set").map((call) => call.args.key);
      expect(keys).toEqual(["ui:state:remote", "ui:state:remote"]);
      expect(backend.kv.get("ui:state")).toBe(desktop);
    } finally {
      vi.useRealTimers();
    }
  });

  it("an unreachable back end falls back to the local copy", async () => {
    const { store } = setup({ failing: ["kv_get"], local: { "ui:state": storedDoc() } });
    await store.restoreState();
    expect(store.uiState.s.tabs[0].symbol).toBe("ETHUSDT");
  });
});

describe("saving", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ten changes within 300 ms give one kv_set after the quiet period", async () => {
    const { store, backend, local } = setup();
    const saved = vi.fn();
    store.onSaved(saved);
    for (let change = 0; change < 10; change++) {
      if (change > 0) await vi.advanceTimersByTimeAsync(30);
      store.uiState.s.unread = change;
      store.saveSoon();
    }
    await vi.advanceTimersByTimeAsync(399);
    expect(backend.calls.filter((call) => call.cmd === "kv_set")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const sets = backend.calls.filter((call) => call.cmd === "kv_set");
    expect(sets).toHaveLength(1);
    expect(JSON.parse(String(sets[0].args.value)).unread).toBe(9);
    expect(local.map.get("ui:state")).toBe(sets[0].args.value);
    expect(saved).toHaveBeenCalledTimes(1);
  });

  it("a failing kv_set still writes local storage and rejects nothing", async () => {
    const unhandled = vi.fn();
    runner.on("unhandledRejection", unhandled);
    try {
      const { store, local } = setup({ failing: ["kv_set"] });
      store.saveSoon();
      await vi.runAllTimersAsync();
      expect(local.map.has("ui:state")).toBe(true);
      await expect(store.saveNow()).resolves.toBe(false);
      await vi.runAllTimersAsync();
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      runner.off("unhandledRejection", unhandled);
    }
  });

  it("blocked local storage still saves to the back end", async () => {
    const backend = fakeBackend();
    const store = createUiStore({ invoke: typedInvoke(backend.invoke), isDesktop: true, storage: fakeStorage({}, true).storage, warn: vi.fn() });
    await expect(store.saveNow()).resolves.toBe(true);
    expect(backend.kv.has("ui:state")).toBe(true);
  });
});

describe("copyTab", () => {
  it("gives fresh ids that references follow, and drops drawings unless kept", () => {
    const tab = newTab("BTCUSDT");
    const indicatorId = (tab.indicators as Array<{ id: string }>)[0].id;
    (tab.panes as Array<Record<string, unknown>>)[1].ind = indicatorId;
    tab.drawings = [{ id: "d1", kind: "trend" }];
    tab.view = { from: 1, to: 2 };
    const copy = copyTab(tab);
    const copiedIndicator = (copy.indicators as Array<{ id: string }>)[0].id;
    expect(copy.id).not.toBe(tab.id);
    expect(copy.id.startsWith("tab")).toBe(true);
    expect(copiedIndicator).not.toBe(indicatorId);
    expect((copy.panes as Array<Record<string, unknown>>)[1].ind).toBe(copiedIndicator);
    expect(copy.drawings).toEqual([]);
    expect(copy.view).toBeUndefined();
    const kept = copyTab(tab, true);
    expect((kept.drawings as Array<{ id: string }>)[0].id).not.toBe("d1");
    expect(kept.view).toEqual({ from: 1, to: 2 });
  });
});
