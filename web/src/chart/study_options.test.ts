import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import { defaultSessions, studyDefaults, studyOptions } from "./study_options";

const tab = (so?: unknown): Tab => ({ id: "t", name: "BTCUSDT", symbol: "BTCUSDT", ...(so === undefined ? {} : { so }) });

describe("studyOptions", () => {
  it("makes the record with every default, each tab with its own copies of lists", () => {
    const [a, b] = [tab(), tab()];
    expect(studyOptions(a)).toEqual(studyDefaults);
    expect(a.so).toBe(studyOptions(a));
    studyOptions(a).sessList[0].start = "10:00";
    expect(studyOptions(b).sessList[0].start).toBe("09:00");
    expect(studyDefaults.sessList[0].start).toBe("09:00");
  });

  it("keeps stored values of the right type and unknown keys, and gives wrong types their default", () => {
    const cases: Array<{ name: string; stored: Record<string, unknown>; key: string; want: unknown }> = [
      { name: "a stored number stays", stored: { liqMin: 50000 }, key: "liqMin", want: 50000 },
      { name: "text for a number", stored: { liqMin: "50000" }, key: "liqMin", want: 20000 },
      { name: "NaN", stored: { obRange: Number.NaN }, key: "obRange", want: 3 },
      { name: "null for a flag", stored: { lev5: null }, key: "lev5", want: true },
      { name: "a number for a text", stored: { depthMode: 2 }, key: "depthMode", want: "ladder" },
      { name: "a list that is an object", stored: { sessList: { 0: {} } }, key: "sessList", want: defaultSessions() },
      { name: "a list of non-sessions", stored: { sessList: [1, "x"] }, key: "sessList", want: defaultSessions() },
      { name: "unknown keys stay", stored: { laterKey: [1] }, key: "laterKey", want: [1] },
    ];
    for (const c of cases) expect(studyOptions(tab({ ...c.stored }))[c.key], c.name).toEqual(c.want);
    expect(studyOptions(tab([1, 2])).obRange, "a record that is a list").toBe(3);
  });

  it("replaces the old fixed-hour session list by the zoned defaults, and keeps a user's own list", () => {
    const old = [
      { on: true, name: "Tokyo", start: "00:00", end: "09:00", color: "#1" },
      { on: true, name: "London", start: "07:00", end: "16:00", color: "#2" },
      { on: false, name: "New York", start: "13:00", end: "22:00", color: "#3", tz: "" },
    ];
    expect(studyOptions(tab({ sessList: old })).sessList).toEqual(defaultSessions());
    const own = [{ ...old[0], tz: "Asia/Tokyo" }, old[1], old[2]];
    expect(studyOptions(tab({ sessList: own })).sessList).toEqual(own);
  });
});
