// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { DataStatus } from "./data_status";
import { caseCount } from "./pack_dialog";

const packReply = (offline: boolean) => ({
  progress: { running: false, majors: { downloaded: 0, target: 0 }, shitcoins: { downloaded: 0, target: 0 }, failures: 0, last_error: null },
  majors: { total: 3, unused: 2 }, shitcoins: { total: 5, unused: 4 }, offline, db_bytes: 0,
});

function status(mode = "majors") {
  const handlers = new Map<string, (payload?: unknown) => void>();
  const unlistened: string[] = [];
  const calls: string[] = [];
  let offline = false;
  const host = {
    client: {
      recorderGet: async () => (calls.push("recorder"), { status: { running: true, owner: "kestrune" }, stats: { snapshots: 2, coins: 1, first_ts: Date.UTC(2026, 5, 1) } }),
      packStatus: async () => (calls.push("pack"), packReply(offline)),
    },
    // one listener answers its unlisten at once, the other through a promise, as the transport does
    listen: (event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      const off = () => unlistened.push(event);
      return event === "bt-pack-progress" ? Promise.resolve(off) : off;
    },
    mode: () => mode, required: () => ["taker"], visible: () => true,
    recPill: document.createElement("span"), offPill: document.createElement("span"), packLeft: document.createElement("span"), optsHint: document.createElement("span"),
  };
  return { data: new DataStatus(host), host, handlers, unlistened, calls, goOffline: () => (offline = true) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("data status", () => {
  it("shows the REC pill with its status, the hint with the recorded windows and the cases left of the mode", async () => {
    const { data, host } = status("shitcoins");
    data.start();
    await settle();
    expect([host.recPill.hidden, host.recPill.title]).toEqual([false, "Recorder running (kestrune). Stored: 2 snapshots, 1 coins, 2026-06-01 to –"]);
    expect(host.optsHint.textContent).toBe("≈ last 28 days (Binance history limit) + recorded windows (1 coins since 2026-06-01)");
    expect([host.packLeft.textContent, host.offPill.hidden]).toEqual(["(4 left)", true]);
    data.stop();
  });

  it("refreshes on the pushed events and the window's focus, and stops all of it when the page goes", async () => {
    vi.useFakeTimers();
    try {
      const { data, host, handlers, unlistened, calls, goOffline } = status();
      data.start();
      await vi.advanceTimersByTimeAsync(0);
      goOffline();
      handlers.get("bt-pack-progress")!();
      await vi.advanceTimersByTimeAsync(0);
      expect([host.offPill.hidden, host.packLeft.textContent]).toEqual([false, "(2 left)"]);
      handlers.get("bt-recorder-cycle")!();
      window.dispatchEvent(new Event("focus"));
      await vi.advanceTimersByTimeAsync(30_000);
      expect(calls.filter((c) => c === "recorder")).toHaveLength(3);
      expect(calls.filter((c) => c === "pack")).toHaveLength(4);
      data.stop();
      await vi.advanceTimersByTimeAsync(0);
      expect(unlistened.sort()).toEqual(["bt-pack-progress", "bt-recorder-cycle"]);
      const before = calls.length;
      window.dispatchEvent(new Event("focus"));
      await vi.advanceTimersByTimeAsync(60_000);
      expect(calls.length).toBe(before);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads a case count as typed: rounded, never below 0, 0 when empty", () => {
    expect(["", " ", "2.6", "-3", "x", "500"].map(caseCount)).toEqual([0, 0, 3, 0, 0, 500]);
  });
});
