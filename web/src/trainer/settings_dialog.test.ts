import { describe, expect, it } from "vitest";
import { readField, savedSettings, settingsForm, type SettingsForm } from "./settings_dialog";

const sim = { maker_fee: 0.0002, taker_fee: 0.0006, slippage: 0.0002, slippage_shitcoins: 0.0008, account: 10000, risk_pct: 1, sl_first: true };
const base: SettingsForm = settingsForm(
  { showVolume: false, showMinis: true, historyBars: 500 },
  sim,
  { horizonDays: null, pauseOnEvent: null, majors: ["BTC", "ETH"] },
  { enabled: true, interval_min: 5, min_volume: 5000000, max_coins: 150, concurrency: 8, retention_days: 90 },
);
const save = (change: Partial<SettingsForm>) => savedSettings({ ...base, ...change });

describe("settings form", () => {
  it("shows the stored fractions in the boxes' units and the unset horizon and pause rule at their defaults", () => {
    expect([base.setMaker, base.setTaker, base.setSlip, base.setSlipShit, base.setAccount, base.setRisk, base.setSlFirst]).toEqual(["0.02", "0.06", "2", "8", "10000", "1", "1"]);
    expect([base.setHorizon, base.setPause, base.setMajors]).toEqual(["14", true, "BTC, ETH"]);
    expect(settingsForm({ showVolume: true, showMinis: false, historyBars: 50 }, { ...sim, maker_fee: 0.000123456789 }, { horizonDays: 3, pauseOnEvent: false, majors: null }, null))
      .toMatchObject({ setMaker: "0.012346", setHorizon: "3", setPause: false, setMajors: "", recKeep: "90" });
  });

  it("saves the defaults it showed unchanged", () => {
    expect(save({})).toEqual({
      view: { showVolume: false, showMinis: true, historyBars: 500 }, sim, horizonDays: 14, pauseOnEvent: true,
      recorder: { enabled: true, interval_min: 5, min_volume: 5000000, max_coins: 150, concurrency: 8, retention_days: 90 },
      majors: ["BTC", "ETH"],
    });
  });
});

describe("save rules", () => {
  const cases: Array<[string, Partial<SettingsForm>, (s: ReturnType<typeof savedSettings>) => unknown, unknown]> = [
    ["history below the range", { setHistory: "20" }, (s) => s.view.historyBars, 50],
    ["history above the range", { setHistory: "9000" }, (s) => s.view.historyBars, 5000],
    ["history emptied", { setHistory: " " }, (s) => s.view.historyBars, 500],
    ["risk 0", { setRisk: "0" }, (s) => s.sim.risk_pct, 0.01],
    ["account 0", { setAccount: "0" }, (s) => s.sim.account, 1],
    ["account not a number", { setAccount: "1e999" }, (s) => s.sim.account, 10000],
    ["horizon 0.4", { setHorizon: "0.4" }, (s) => s.horizonDays, 1],
    ["horizon 75", { setHorizon: "75" }, (s) => s.horizonDays, 60],
    ["keep snapshots emptied means forever", { recKeep: "" }, (s) => s.recorder.retention_days, 0],
    ["interval 0", { recInterval: "0" }, (s) => s.recorder.interval_min, 1],
    ["fees in percent and slippage in bps", { setMaker: "0.05", setSlipShit: "10" }, (s) => [s.sim.maker_fee, s.sim.slippage_shitcoins], [0.0005, 0.001]],
    ["TP first", { setSlFirst: "0" }, (s) => s.sim.sl_first, false],
    ["empty majors box sends null", { setMajors: " , \n" }, (s) => s.majors, null],
    ["majors split at blanks and commas", { setMajors: "sol,  DOGE\nPEPE," }, (s) => s.majors, ["sol", "DOGE", "PEPE"]],
  ];
  it.each(cases)("%s", (_, change, pick, want) => {
    expect(pick(save(change))).toEqual(want);
  });

  it("reads an emptied box as 0 and text that is no finite number as the default", () => {
    expect([readField("", 7), readField("  ", 7), readField("abc", 7), readField("2.5", 7)]).toEqual([0, 0, 7, 2.5]);
  });
});
