// The interface's one saved document: its defaults, the restore of stored copies with their
// migrations, and the debounced save to the back end with a local-storage mirror.
import type { Invoke } from "../transport/api";
import { darkPalette, matchingTheme } from "./themes";
import { newId } from "./timing";

export type Tab = Record<string, unknown> & { id: string; name: string; symbol: string; kind?: string };

export interface UiDocument extends Record<string, unknown> {
  v: number;
  tabs: Tab[];
  active: string;
  theme: string;
  palette: Record<string, string>;
  layout: Record<string, unknown>;
  watch: Record<string, unknown>;
  chartStyle: Record<string, unknown>;
  tz: string;
  tzMigrated: boolean;
  unread: number;
}

export const desktopStateKey = "ui:state";
export const remoteStateKey = "ui:state:remote";
const saveDelayMs = 400;
const oldCvdPerpDefault = "#f0b90b";
const mergedObjectKeys = ["palette", "layout", "watch", "chartStyle"] as const;
const retiredKinds = new Set(["calls", "fundarb"]);

export function newTab(symbol = "BTCUSDT"): Tab {
  const indicatorId = newId("i");
  return {
    id: newId("tab"), name: symbol, symbol, tfMin: 5, mode: "candles", groupMult: 0, mask: 65535,
    bubbleMin: 250000, bubbles: false, tpo: false, vpAuto: false, vpMode: "session", vpVa: 70, vpWidth: 160,
    vpPlacement: "right", vpSplit: true, vpRowMult: 1, cvdMode: "continuous", cvdWindowH: 24, cvdAnchor: 0,
    cvdLines: { all: true, perp: true, spot: true, per: false }, cvdUsd: false,
    indicators: [
      {
        id: indicatorId, type: "ema", visible: true, color: "#f0b90b", color2: "#fff", color3: "#fff", width: 1, style: 0,
        p: { period: 20, source: "close" },
      },
    ],
    panes: [
      { id: newId("p"), kind: "volume", h: 90 },
      { id: newId("p"), kind: "cvd", h: 120 },
      { id: newId("p"), kind: "delta", h: 90 },
    ],
    drawings: [], drawStore: {}, tapeMin: 20000, fpImbalance: 3, fpImbalanceMin: 0, fpNumbers: "bidask", fpUnit: "base",
    diverge: false, signals: false, statsOpen: false, tapeOpen: true, watchOpen: true, alertSymbolFilter: false,
    vwapSession: false, vwapAnchored: 0, vwapSigma: 2,
  };
}

export function defaultState(): UiDocument {
  const tab = newTab();
  return {
    v: 1,
    watch: { view: "table", cols: ["price", "change", "volume"] },
    layout: { leftW: 260, rightW: 340, density: "comfortable" },
    tabs: [tab],
    active: tab.id,
    theme: "dark",
    palette: { ...darkPalette },
    saved: {},
    tz: "local",
    tzMigrated: true,
    sound: true,
    unread: 0,
    lastSeenAlert: 0,
    chartStyle: { upBody: "", downBody: "", wick: true, gridLines: true, numberFormat: "full", fpFont: 12 },
  };
}

export function isChartTab(tab: Tab): boolean {
  return tab.kind === undefined || tab.kind === "chart";
}

const idPrefix = (id: string) => (id.startsWith("i") ? "i" : id.startsWith("d") ? "d" : id.startsWith("tab") ? "tab" : "p");

function idsOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => (item && typeof item === "object" && typeof item.id === "string" ? [item.id] : []));
}

// Fresh ids are swapped in through the JSON text, so references between the tab's parts follow.
export function copyTab(tab: Tab, keepDrawings = false): Tab {
  let text = JSON.stringify(tab);
  const ids = [tab.id, ...idsOf(tab.panes), ...idsOf(tab.indicators), ...idsOf(tab.drawings)].filter(Boolean);
  for (const id of [...new Set(ids)].sort((a, b) => b.length - a.length)) {
    text = text.split(JSON.stringify(id)).join(JSON.stringify(newId(idPrefix(id))));
  }
  const copy = JSON.parse(text) as Tab;
  if (!keepDrawings) {
    copy.drawings = [];
    copy.drawStore = {};
    delete copy.view;
  }
  return copy;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

class BadStateError extends Error {}

function expectType(value: unknown, type: "string" | "boolean" | "number", field: string) {
  if (value !== undefined && typeof value !== type) throw new BadStateError(`${field} is not a ${type}`);
}

// Rebuilds a stored document over fresh defaults; throws on fields whose types cannot be used.
export function migrateDocument(stored: Record<string, unknown>, fresh: UiDocument): { doc: UiDocument; resave: boolean } {
  expectType(stored.active, "string", "active");
  expectType(stored.theme, "string", "theme");
  expectType(stored.tz, "string", "tz");
  expectType(stored.unread, "number", "unread");
  for (const key of mergedObjectKeys) {
    if (stored[key] !== undefined && !isObject(stored[key])) throw new BadStateError(`${key} is not an object`);
  }
  if (stored.saved !== undefined && !isObject(stored.saved)) throw new BadStateError("saved is not an object");

  const doc: UiDocument = { ...fresh };
  for (const [key, value] of Object.entries(stored)) {
    if (key === "__proto__") continue;
    doc[key] = value;
  }
  for (const key of mergedObjectKeys) {
    (doc as Record<string, unknown>)[key] = { ...fresh[key], ...(stored[key] as object) };
  }
  for (const [key, value] of Object.entries(doc.palette)) {
    if (typeof value !== "string") throw new BadStateError(`palette.${key} is not a text`);
  }

  if (doc.theme === "custom") doc.theme = matchingTheme(doc.palette) ?? "custom";
  if (doc.palette.cvdPerp === oldCvdPerpDefault) {
    doc.palette.cvdPerp = darkPalette.cvdPerp;
    doc.palette.cvdSpot = darkPalette.cvdSpot;
    doc.palette.cvdAll = darkPalette.cvdAll;
  }

  doc.tabs = (stored.tabs as unknown[]).map((item, index) => {
    if (!isObject(item)) throw new BadStateError(`tab ${index} is not an object`);
    if (typeof item.id !== "string" || item.id === "") throw new BadStateError(`tab ${index} has no id`);
    expectType(item.symbol, "string", `tab ${index} symbol`);
    expectType(item.name, "string", `tab ${index} name`);
    expectType(item.kind, "string", `tab ${index} kind`);
    const tab: Tab = { ...newTab(typeof item.symbol === "string" ? item.symbol : undefined) };
    for (const [key, value] of Object.entries(item)) {
      if (key !== "__proto__") tab[key] = value;
    }
    if (tab.cvdMode === "session" && tab.cvdModeChosen !== true) tab.cvdMode = "continuous";
    if (typeof tab.kind === "string" && retiredKinds.has(tab.kind)) {
      tab.kind = "home";
      tab.name = "New tab";
    }
    return tab;
  });
  if (!doc.tabs.some((tab) => tab.id === doc.active)) doc.active = doc.tabs[0].id;

  let resave = false;
  if (stored.tzMigrated !== true) {
    if (doc.tz === "UTC") doc.tz = "local";
    doc.tzMigrated = true;
    resave = true;
  }
  return { doc, resave };
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface UiStateDeps {
  invoke: Invoke;
  isDesktop: boolean;
  storage: () => StorageLike; // may throw when the browser refuses storage
  warn: (...parts: unknown[]) => void;
}

export type UiStore = ReturnType<typeof createUiStore>;

export function createUiStore(deps: UiStateDeps) {
  const stateKey = deps.isDesktop ? desktopStateKey : remoteStateKey;
  const uiState = { s: defaultState() };
  const savedListeners: Array<() => void> = [];
  let timer: ReturnType<typeof setTimeout> | undefined;

  const writeLocal = (text: string) => {
    try {
      deps.storage().setItem(stateKey, text);
    } catch {
      // full or blocked storage: the back-end copy still holds the document
    }
  };
  const writeRemote = (text: string) =>
    deps.invoke("kv_set", { key: stateKey, value: text }).then(
      () => true,
      () => false,
    );

  function saveSoon(): void {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      const text = JSON.stringify(uiState.s);
      void writeRemote(text);
      writeLocal(text);
      for (const listener of savedListeners) listener();
    }, saveDelayMs);
  }

  // Settles with whether the back end took the document.
  function saveNow(): Promise<boolean> {
    const text = JSON.stringify(uiState.s);
    writeLocal(text);
    return writeRemote(text);
  }

  function onSaved(listener: () => void): void {
    savedListeners.push(listener);
  }

  async function readStored(): Promise<string | undefined> {
    const read = async (key: string) => {
      const value = await deps.invoke("kv_get", { key });
      return value === null || value === "" ? undefined : value;
    };
    let text: string | undefined;
    try {
      text = await read(stateKey);
      if (text === undefined && stateKey !== desktopStateKey) text = await read(desktopStateKey);
    } catch {
      text = undefined;
    }
    if (text !== undefined) return text;
    try {
      return deps.storage().getItem(stateKey) ?? undefined;
    } catch {
      return undefined;
    }
  }

  async function restoreState(): Promise<void> {
    const text = await readStored();
    if (text === undefined) return;
    try {
      const stored: unknown = JSON.parse(text);
      if (!isObject(stored) || stored.v !== 1 || !Array.isArray(stored.tabs) || stored.tabs.length === 0) return;
      const { doc, resave } = migrateDocument(stored, defaultState());
      uiState.s = doc;
      if (resave) saveSoon();
    } catch (error) {
      deps.warn("bad saved state", error);
    }
  }

  function activeTab(): Tab {
    const { tabs, active } = uiState.s;
    return tabs.find((tab) => tab.id === active) ?? tabs[0];
  }

  return { uiState, stateKey, saveSoon, saveNow, onSaved, restoreState, activeTab };
}
