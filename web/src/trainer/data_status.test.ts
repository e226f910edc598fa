import { describe, expect, it } from "vitest";
import { coverageHint, dbSize, packBars, packStatusText, readPack, readRecorder, recorderText } from "./data_status";

const emptyRecorder = { cfg: { enabled: false }, status: { running: false, owner: null, last_cycle: null, last_error: null }, stats: { snapshots: 0, coins: 0, first_ts: null, last_ts: null } };
const day = Date.UTC(2026, 11, 1);
const pack = (progress: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) =>
  readPack({ progress: { running: false, majors: { downloaded: 0, target: 0 }, shitcoins: { downloaded: 0, target: 0 }, failures: 0, last_error: null, ...progress }, majors: { total: 1, unused: 1 }, shitcoins: { total: 1, unused: 0 }, offline: false, db_bytes: 12_400_000, ...extra });

describe("recorder status", () => {
  it("reads a recorder that never ran", () => {
    expect(recorderText(emptyRecorder)).toBe("Recorder not running. Stored: 0 snapshots, 0 coins, – to –");
  });

  it("names the owner, the last cycle and the last error", () => {
    const info = { status: { running: true, owner: "", last_cycle: { started_ms: 1000, finished_ms: 13_600, eligible: 40, written: 38 }, last_error: "bitunix: HTTP 500" }, stats: { snapshots: 1234, coins: 38, first_ts: day, last_ts: day + 86_400_000 } };
    expect(recorderText(info)).toBe(`Recorder running (?); last cycle 38/40 coins in 13s; last error: bitunix: HTTP 500. Stored: ${(1234).toLocaleString()} snapshots, 38 coins, 2026-12-01 to 2026-12-02`);
    expect(readRecorder(info)).toMatchObject({ running: true, coins: 38, snapshots: 1234, firstTs: day, cfg: { interval_min: 5, concurrency: 8 } });
  });
});

describe("coverage hint", () => {
  const recorded = readRecorder({ stats: { snapshots: 5, coins: 3, first_ts: day } });
  it.each([
    [["ls", "oi"], null, "≈ last 28 days (Binance history limit)"],
    [["taker"], recorded, "≈ last 28 days (Binance history limit) + recorded windows (3 coins since 2026-12-01)"],
    [["mcap"], recorded, "≈ last 12 months (CoinGecko free tier)"],
    [[], null, "full listing history (those metrics will show as missing)"],
  ])("%j", (required, recorder, want) => {
    expect(coverageHint(required, recorder)).toBe(want);
  });
});

describe("pack status", () => {
  it("switches from MB to GB at 1e9 bytes", () => {
    expect([dbSize(999_999_999), dbSize(1_000_000_000), dbSize(0)]).toEqual(["1000 MB", "1.00 GB", "0 MB"]);
  });

  it("draws no bars with both targets 0 and nothing running, and capped bars otherwise", () => {
    expect(packBars(pack())).toEqual([]);
    expect(packBars(pack({ majors: { downloaded: 3, target: 2 }, shitcoins: { downloaded: 0, target: 0 } }))).toEqual([
      { label: "Majors", text: "Majors: 3/2", percent: 100 },
      { label: "Shitcoins", text: "Shitcoins: 0/0", percent: 0 },
    ]);
    expect(packBars(pack({ running: true }))).toHaveLength(2);
  });

  it("says what is in the pack, then the download, the failures and the last error", () => {
    expect(packStatusText(pack())).toBe("In the pack: 1 majors (1 unused), 1 shitcoins (0 unused). Database: 12 MB.");
    expect(packStatusText(pack({ running: true, failures: 2, last_error: "no candles" }, { db_bytes: 2.5e9 }))).toBe(
      "In the pack: 1 majors (1 unused), 1 shitcoins (0 unused). Database: 2.50 GB. Downloading… 2 case(s) failed and were replaced. no candles",
    );
  });
});
