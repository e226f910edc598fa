import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { sessionBoxes, sessionSpan } from "./sessions";
import { studyDefaults, type SessionCfg, type StudyOptions } from "./study_options";
import { sessionMinute, zoneOffsetMs, zonedTimeToUtc } from "./zone_time";

const cfg = (tz: string, start: string, end: string): SessionCfg => ({ on: true, name: "S", tz, start, end, color: "#fff", fill: 0.2 });
const utc = (text: string) => Date.parse(`${text}Z`);

describe("session times", () => {
  it("reads HH:MM loosely and anything else as midnight", () => {
    const cases: Array<[unknown, number]> = [
      ["08:00", 480], [" 9:30 ", 570], ["0930", 570], ["7", 420], ["25:00", 1440], ["24:00", 1440],
      ["7:5", 0], ["", 0], ["x", 0], [undefined, 0], ["12:345", 0],
    ];
    for (const [text, want] of cases) expect(sessionMinute(text), String(text)).toBe(want);
  });

  it("spans each zone's wall-clock hours in UTC, across daylight saving and midnight", () => {
    const cases: Array<{ name: string; cfg: SessionCfg; day: string; want: [string, string] }> = [
      { name: "Tokyo is UTC+9 all year", cfg: cfg("Asia/Tokyo", "09:00", "18:00"), day: "2025-01-15", want: ["2025-01-15T00:00", "2025-01-15T09:00"] },
      { name: "New York before its change (EST)", cfg: cfg("America/New_York", "08:00", "17:00"), day: "2025-03-07", want: ["2025-03-07T13:00", "2025-03-07T22:00"] },
      { name: "New York on the day of the change", cfg: cfg("America/New_York", "08:00", "17:00"), day: "2025-03-09", want: ["2025-03-09T12:00", "2025-03-09T21:00"] },
      { name: "New York after its change (EDT)", cfg: cfg("America/New_York", "08:00", "17:00"), day: "2025-03-10", want: ["2025-03-10T12:00", "2025-03-10T21:00"] },
      { name: "London back to GMT in autumn", cfg: cfg("Europe/London", "08:00", "17:00"), day: "2025-10-27", want: ["2025-10-27T08:00", "2025-10-27T17:00"] },
      { name: "22:00 to 02:00 ends the next local day", cfg: cfg("UTC", "22:00", "02:00"), day: "2025-05-01", want: ["2025-05-01T22:00", "2025-05-02T02:00"] },
      { name: "an unknown zone counts as UTC", cfg: cfg("Mars/Olympus", "08:00", "09:00"), day: "2025-05-01", want: ["2025-05-01T08:00", "2025-05-01T09:00"] },
      { name: "an empty zone counts as UTC", cfg: cfg("", "08:00", "25:00"), day: "2025-05-01", want: ["2025-05-01T08:00", "2025-05-02T00:00"] },
    ];
    for (const c of cases) {
      expect(sessionSpan(c.cfg, utc(`${c.day}T00:00`)), c.name).toEqual([utc(c.want[0]), utc(c.want[1])]);
    }
  });

  it("settles a local time on a change day and truncates the instant to whole seconds", () => {
    // 01:30 in New York on the spring change day is still EST; 03:30 is EDT
    expect(zonedTimeToUtc("America/New_York", 2025, 3, 9, 90)).toBe(utc("2025-03-09T06:30"));
    expect(zonedTimeToUtc("America/New_York", 2025, 3, 9, 210)).toBe(utc("2025-03-09T07:30"));
    // the wall clock shows whole seconds, so the instant is cut to them too: the offset stays whole hours
    expect(zoneOffsetMs("Asia/Tokyo", utc("2025-01-01T00:00") + 999)).toBe(9 * 3600000);
    expect(zoneOffsetMs("UTC", 5)).toBe(0);
  });
});

describe("sessionBoxes", () => {
  // hourly candles over two UTC days; closes rise by 1 an hour
  const hour = 3600000;
  const start = utc("2025-01-14T00:00");
  const candles: ChartCandle[] = Array.from({ length: 48 }, (_, i) => ({
    time: (start + i * hour) / 1000, open: 100 + i, high: 101 + i, low: 99 + i, close: 100 + i, volume: 1, tb: 0, sv: 0, stb: 0,
  }));
  const logical = (t: number) => (t - start) / hour;
  const so = (list: SessionCfg[]): StudyOptions => ({ ...structuredClone(studyDefaults), sessList: list });

  it("takes the high, low and mean close of the candles inside each instance", () => {
    const boxes = sessionBoxes(candles, hour, so([cfg("Asia/Tokyo", "09:00", "18:00")]), logical);
    expect(boxes.map((box) => [box.s, box.e, box.n, box.hi, box.lo, box.avg])).toEqual([
      [utc("2025-01-14T00:00"), utc("2025-01-14T09:00"), 9, 109, 99, 104],
      [utc("2025-01-15T00:00"), utc("2025-01-15T09:00"), 9, 133, 123, 128],
    ]);
  });

  it("leaves out sessions switched off, and takes in a candle that overlaps a short session", () => {
    const off = { ...cfg("UTC", "00:00", "01:00"), on: false };
    expect(sessionBoxes(candles, hour, so([off]), logical)).toEqual([]);
    const short = sessionBoxes(candles, hour, so([cfg("UTC", "23:30", "23:45")]), logical);
    expect(short.map((box) => [box.n, box.hi, box.lo])).toEqual([[1, 124, 122], [1, 148, 146]]);
  });
});
