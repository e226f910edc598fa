// @vitest-environment happy-dom
// The page's start-up against a fake transport: what a user sees after a restore, and what reaches the back end.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LinkStateName } from "../transport/transport";
import { startApp, type Transport } from "./startup";
import { newTab } from "../shell/ui_state";

const skeleton =
  '<div id="app"><div id="tabbar"></div><div id="topbar"></div><div id="main"><div id="rail"></div><div id="workspace"></div>' +
  '<div id="toolpage"></div><div id="actbar"></div></div><div id="statusbar"></div><nav id="mnav"></nav></div>' +
  '<div id="modal-root"></div><div id="toast-root"></div>';

function fakeTransport(stored?: string) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const linkSubscribers = new Set<(state: LinkStateName) => void>();
  const health = { streams: [{ symbol: "BTCUSDT", src: 0, state: "live", note: "" }], throttled: [] };
  const transport: Transport = {
    isDesktop: true,
    linkState: { state: "connecting", everOnline: false },
    onLinkState: (subscriber) => linkSubscribers.add(subscriber),
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      if (cmd === "kv_get") return args.key === "ui:state" ? (stored ?? null) : null;
      if (["kv_set", "log_js", "set_view", "control_tabs_sync", "control_ui_ready"].includes(cmd)) return null;
      if (cmd === "watchlist") return ["BTCUSDT"];
      if (cmd === "health") return health;
      // Charts need a canvas, which this document lacks: every chart tab stops at its error message.
      if (cmd === "add_symbol") throw "no charts in this test";
      throw `Command ${cmd} not found`;
    },
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => handlers.delete(event));
    },
  };
  // as the remote link moves: state first, then the subscribers
  const link = (state: LinkStateName) => {
    transport.linkState.state = state;
    if (state === "online") transport.linkState.everOnline = true;
    for (const subscriber of linkSubscribers) subscriber(state);
  };
  return { transport, calls, handlers, link, kvSets: () => calls.filter((call) => call.cmd === "kv_set") };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const tabNames = () => [...document.querySelectorAll("#tabbar .tab-name")].map((el) => el.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.body.className = "";
  document.body.innerHTML = skeleton;
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("start-up", () => {
  it("a stored document with hostile fields still gives a working page, its texts inserted as text", async () => {
    const hostile = {
      ...newTab("ETHUSDT"), id: "tabA", name: '<img src=x onerror="window.hit=1">',
      dock: { v: 2, root: { t: "split", dir: "sideways", children: "junk" }, floats: [{ id: 5 }, null] },
    };
    const fake = fakeTransport(JSON.stringify({ v: 1, tabs: [hostile], active: "tabA", tzMigrated: true }));
    startApp(fake.transport);
    await settle();
    expect(tabNames()).toEqual(['<img src=x onerror="window.hit=1">']);
    expect(document.querySelector("#tabbar img")).toBeNull();
    expect([...document.querySelectorAll("#workspace .dtab")].map((tab) => tab.textContent)).toContain("Chart");
    expect(fake.calls.find((call) => call.cmd === "add_symbol")?.args).toEqual({ symbol: "ETHUSDT" });
    expect(document.querySelector("pre")).toBeNull();
  });

  it("folds a burst of tab switches into one save", async () => {
    const tabs = ["tabA", "tabB", "tabC"].map((id, index) => ({ ...newTab(["BTCUSDT", "ETHUSDT", "SOLUSDT"][index]), id }));
    const fake = fakeTransport(JSON.stringify({ v: 1, tabs, active: "tabA", tzMigrated: true, watch: { favs: [] } }));
    startApp(fake.transport);
    await settle();
    await vi.advanceTimersByTimeAsync(1000);
    const before = fake.kvSets().length;
    for (let click = 0; click < 10; click++) {
      if (click > 0) await vi.advanceTimersByTimeAsync(30);
      (document.querySelectorAll<HTMLElement>("#tabbar .tab")[click % 3]).click();
    }
    await vi.advanceTimersByTimeAsync(399);
    expect(fake.kvSets()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.kvSets()).toHaveLength(before + 1);
    const saved = JSON.parse(String(fake.kvSets().at(-1)?.args.value));
    expect(saved.active).toBe("tabA");
    expect(localStorage.getItem("ui:state")).toBe(fake.kvSets().at(-1)?.args.value);
  });

  it("closing the active tab by its close mark activates its neighbour; the last tab stays", async () => {
    const tabs = ["tabA", "tabB", "tabC"].map((id) => ({ ...newTab(), id, name: id }));
    const fake = fakeTransport(JSON.stringify({ v: 1, tabs, active: "tabC", tzMigrated: true }));
    startApp(fake.transport);
    await settle();
    const closeMark = (index: number) => document.querySelectorAll<HTMLElement>("#tabbar .tab-x")[index];
    closeMark(2).click();
    expect(tabNames()).toEqual(["tabA", "tabB"]);
    expect(document.querySelector(".tab.active .tab-name")?.textContent).toBe("tabB");
    closeMark(0).click();
    expect(document.querySelector(".tab.active .tab-name")?.textContent).toBe("tabB");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "w", ctrlKey: true }));
    expect(tabNames()).toEqual(["tabB"]);
  });

  it("Ctrl+digit switches tabs except while typing, Escape keeps a tab's name", async () => {
    const tabs = ["tabA", "tabB", "tabC"].map((id) => ({ ...newTab(), id, name: id }));
    startApp(fakeTransport(JSON.stringify({ v: 1, tabs, active: "tabA", tzMigrated: true })).transport);
    await settle();
    const field = document.body.appendChild(document.createElement("input"));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "3", ctrlKey: true, bubbles: true }));
    expect(document.querySelector(".tab.active .tab-name")?.textContent).toBe("tabA");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "3", ctrlKey: true }));
    expect(document.querySelector(".tab.active .tab-name")?.textContent).toBe("tabC");

    document.querySelectorAll<HTMLElement>("#tabbar .tab")[1].dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const box = document.querySelector<HTMLInputElement>("#tabbar .tab input") as HTMLInputElement;
    box.value = "other";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(tabNames()).toEqual(["tabA", "tabB", "tabC"]);
  });

  it("says the back end is unreachable while the link is down, the clock going on, and live streams once it is back", async () => {
    const fake = fakeTransport(JSON.stringify({ v: 1, tabs: [{ ...newTab(), id: "tabA" }], active: "tabA", tzMigrated: true }));
    startApp(fake.transport);
    fake.link("online");
    await settle();
    const bar = () => document.querySelector("#statusbar")?.textContent ?? "";
    expect(bar()).toContain("streams 1/1 live");
    fake.link("offline");
    expect(bar()).toContain("back end unreachable");
    expect(bar()).not.toContain("streams");
    const clock = bar();
    await vi.advanceTimersByTimeAsync(2500);
    expect(bar()).toContain("back end unreachable");
    expect(bar()).not.toBe(clock);
    // a health event sent before the drop says nothing of now
    fake.handlers.get("health")?.({ streams: [{ symbol: "BTCUSDT", src: 0, state: "live", note: "" }], throttled: [] });
    expect(bar()).toContain("back end unreachable");
    fake.link("connecting");
    expect(bar()).toContain("back end unreachable");
    fake.link("online");
    await settle();
    expect(bar()).toContain("streams 1/1 live");
  });

  it("gives the console jsLog and diag, both writing to the back end's log", async () => {
    const fake = fakeTransport(JSON.stringify({ v: 1, tabs: [{ ...newTab(), id: "tabA" }], active: "tabA", tzMigrated: true }));
    startApp(fake.transport);
    await settle();
    const page = window as unknown as { jsLog: (level: string, ...parts: unknown[]) => void; diag: () => void };
    page.jsLog("info", "picked", { symbol: "ETHUSDT" });
    page.diag();
    const logged = fake.calls.filter((call) => call.cmd === "log_js").map((call) => call.args);
    expect(logged).toContainEqual({ level: "info", msg: 'picked {"symbol":"ETHUSDT"}' });
    expect(logged.some((args) => args.level === "diag")).toBe(true);
  });
});
