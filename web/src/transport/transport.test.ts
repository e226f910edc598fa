import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createApi, typedInvoke } from "./api";
import { socketOpen, type DesktopBridge, type Host, type SocketLike } from "./host";
import { createTransport } from "./transport";
import { sourceLabel } from "./venues";

// A fake /ws peer: the test reads what the page sent and answers as the remote server would.
class FakeSocket implements SocketLike {
  readyState = 0;
  onopen: (() => void) | null = null;
  onmessage: ((message: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  sent: unknown[] = [];
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = socketOpen;
    this.onopen?.();
  }
  answer(message: unknown) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
}

function fakeHost(overrides: Partial<Host> = {}) {
  const store = new Map<string, string>();
  const sockets: FakeSocket[] = [];
  const posted: unknown[] = [];
  const listeners: { message?: (source: unknown, data: unknown) => void; events: Map<string, () => void> } = {
    events: new Map(),
  };
  const self = {};
  const host: Host = {
    bridge: undefined,
    parent: self,
    self,
    postToParent: (message) => posted.push(message),
    onMessage: (listener) => (listeners.message = listener),
    openSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    location: { protocol: "http:", host: "192.168.1.5:8787", hash: "", pathname: "/", search: "" },
    replaceUrl: vi.fn(),
    storage: () => ({
      getItem: (k) => store.get(k) ?? null,
      setItem: (k, v) => void store.set(k, v),
      removeItem: (k) => void store.delete(k),
    }),
    on: (event, listener) => listeners.events.set(event, listener),
    ...overrides,
  };
  return { host, store, sockets, posted, listeners };
}

describe("desktop mode", () => {
  it("passes commands and unwraps event envelopes through the shell's bridge", async () => {
    const unlisten = vi.fn();
    const bridge: DesktopBridge = {
      invoke: vi.fn(async (cmd, args) => ({ cmd, args })),
      listen: vi.fn(async (_event, handler) => {
        handler({ event: "health", payload: { ok: 1 } });
        return unlisten;
      }),
    };
    const t = createTransport(fakeHost({ bridge, parent: {} }).host);
    expect([t.isDesktop, t.isFramed, t.isRemote]).toEqual([true, false, false]);
    expect(await t.invoke("ping")).toEqual({ cmd: "ping", args: {} });
    const seen: unknown[] = [];
    const stop = await t.listen("health", (p) => seen.push(p));
    expect(seen).toEqual([{ ok: 1 }]);
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});

describe("framed mode", () => {
  it("posts invokes and listens to the parent and accepts only the parent's answers", async () => {
    const parent = {};
    const { host, posted, listeners } = fakeHost({ parent });
    const t = createTransport(host);
    expect(t.isFramed).toBe(true);
    const first = t.invoke("ping");
    const second = t.invoke("kv_get", { key: "a" });
    expect(posted).toEqual([
      { kbw: "invoke", id: 1, cmd: "ping" },
      { kbw: "invoke", id: 2, cmd: "kv_get", args: { key: "a" } },
    ]);
    listeners.message!({}, { kbw: "result", id: 1, ok: true, value: "forged" }); // another window
    listeners.message!(parent, null);
    listeners.message!(parent, { kbw: "result", id: 2, ok: false, error: "no such key" });
    listeners.message!(parent, { kbw: "result", id: 1, ok: true, value: "pong" });
    listeners.message!(parent, { kbw: "result", id: 9, ok: true, value: "late" }); // not pending
    expect(await first).toBe("pong");
    await expect(second).rejects.toBe("no such key");

    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await t.listen("flow", (p) => a.push(p));
    await t.listen("flow", (p) => b.push(p));
    expect(posted.filter((m) => (m as { kbw: string }).kbw === "listen")).toEqual([{ kbw: "listen", ev: "flow" }]);
    stopA();
    listeners.message!(parent, { kbw: "event", ev: "flow", payload: 7 });
    expect([a, b]).toEqual([[], [7]]);
  });
});

describe("remote mode", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("takes the code from the link, queues requests until auth ok and sends them in order", async () => {
    const fake = fakeHost();
    fake.host.location.hash = "#t=ab%20c";
    fake.host.location.search = "?x=1";
    const t = createTransport(fake.host);
    const states: string[] = [];
    t.onLinkState((s) => states.push(s));
    t.connectRemote();
    expect(fake.store.get("kbw:token")).toBe("ab c");
    expect(fake.host.replaceUrl).toHaveBeenCalledWith("/?x=1");
    const ws = fake.sockets[0];
    expect(ws.url).toBe("ws://192.168.1.5:8787/ws");
    const ping = t.invoke("ping");
    const health = t.invoke("health", { full: true });
    ws.open();
    expect(ws.sent).toEqual([{ auth: "ab c" }]);
    ws.answer({ auth: "ok" });
    expect(states).toEqual(["online"]);
    expect(ws.sent.slice(1)).toEqual([
      { id: 1, cmd: "ping", args: {} },
      { id: 2, cmd: "health", args: { full: true } },
    ]);
    const events: unknown[] = [];
    await t.listen("alert", (p) => events.push(p));
    ws.answer({ ev: "alert", payload: { symbol: "BTC" } });
    ws.answer({ id: 2, ok: false, error: "busy" });
    ws.answer({ id: 1, ok: true, value: "pong" });
    ws.onmessage!({ data: "{not json" });
    expect(await ping).toBe("pong");
    await expect(health).rejects.toBe("busy");
    expect(events).toEqual([{ symbol: "BTC" }]);
  });

  it("rejects pending requests on a drop and reconnects with doubling delays", async () => {
    const fake = fakeHost();
    fake.store.set("kbw:token", "code");
    const t = createTransport(fake.host);
    t.connectRemote();
    fake.sockets[0].open();
    fake.sockets[0].answer({ auth: "ok" });
    const lost = t.invoke("watchlist");
    const delays: number[] = [];
    for (let attempt = 0; attempt < 6; attempt++) {
      const before = fake.sockets.length;
      fake.sockets[before - 1].drop();
      expect(t.linkState.state).toBe("offline");
      let waited = 0;
      while (fake.sockets.length === before) {
        vi.advanceTimersByTime(100);
        waited += 100;
      }
      delays.push(waited);
    }
    await expect(lost).rejects.toBe("connection lost");
    expect(delays).toEqual([500, 1000, 2000, 4000, 5000, 5000]);
    const last = fake.sockets[fake.sockets.length - 1];
    last.open();
    last.answer({ auth: "ok" });
    last.drop();
    let waited = 0;
    const count = fake.sockets.length;
    while (fake.sockets.length === count) {
      vi.advanceTimersByTime(100);
      waited += 100;
    }
    expect(waited).toBe(500); // a successful auth resets the delay
  });

  it("forgets a refused code and stops retrying", () => {
    const fake = fakeHost();
    fake.store.set("kbw:token", "wrong");
    const t = createTransport(fake.host);
    t.connectRemote();
    fake.sockets[0].open();
    fake.sockets[0].answer({ auth: "bad" });
    expect(t.linkState.state).toBe("auth");
    expect(t.linkState.rejected).toBe(true);
    expect(fake.store.has("kbw:token")).toBe(false);
    fake.sockets[0].drop();
    vi.advanceTimersByTime(60_000);
    expect(fake.sockets.length).toBe(1);

    const states: string[] = [];
    t.onLinkState((s) => states.push(s));
    t.setAccessCode("  right ");
    expect(fake.store.get("kbw:token")).toBe("right");
    expect(fake.sockets.length).toBe(2);
    expect(states).toEqual([]); // connecting is set quietly so the box stays until the answer
  });

  it("times out a request after 90 s", async () => {
    const fake = fakeHost();
    const t = createTransport(fake.host);
    t.connectRemote();
    expect(t.linkState.state).toBe("auth");
    const pending = t.invoke("health");
    vi.advanceTimersByTime(90_000);
    await expect(pending).rejects.toThrow("timeout waiting for the Mac (health)");
  });
});

describe("api client", () => {
  it("names commands and argument keys", async () => {
    const calls: unknown[] = [];
    const api = createApi(typedInvoke(async (cmd, args) => void calls.push([cmd, args])));
    await api.footprint("BTCUSDT", 0.25, 1, 2, 3, 65535);
    await api.candles("BTCUSDT", 0.25, 10);
    await api.candles("BTCUSDT", 5);
    await api.oiSeries("BTCUSDT", 5);
    await api.ping();
    expect(calls).toEqual([
      ["footprint", { symbol: "BTCUSDT", tfMin: 1, from: 1, to: 2, group: 3, mask: 65535 }],
      ["candles", { symbol: "BTCUSDT", tfMin: 0.25, before: 10 }],
      // the newest page: the key travels as null, since JSON drops absent values
      ["candles", { symbol: "BTCUSDT", tfMin: 5, before: null }],
      ["oi_series", { symbol: "BTCUSDT", from: 5, clean: true }],
      ["ping", undefined],
    ]);
  });

  it("labels sources", () => {
    expect(sourceLabel(14)).toBe("kucoin:perp");
    expect(sourceLabel(1)).toBe("binance:spot");
    expect(sourceLabel(3)).toBe("bybit:spot");
  });
});
