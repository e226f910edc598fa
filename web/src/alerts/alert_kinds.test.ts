import { describe, expect, it } from "vitest";
import { ALERT_KINDS, conditionText, kindLabel, newAlert } from "./alert_kinds";

describe("alert kinds", () => {
  it("writes each kind's condition from its defaults", () => {
    const texts = Object.fromEntries(ALERT_KINDS.map(({ kind }) => [kind, conditionText(newAlert("btcusdt", kind))]));
    expect(texts).toEqual({
      price_above: "price ↑ 0",
      price_below: "price ↓ 0",
      pct_change: "any 2% / 60m",
      delta_window: "Δ above $5000000 / 15m",
      cvd_session: "session CVD above $20000000",
      oi_spike: "OI any 3% / 60m",
      funding_above: "funding ≥ 0.05%/8h",
      funding_below: "funding ≤ -0.02%/8h",
      whale: "print ≥ $1000000",
      bar_delta: "5m bar Δ any $3000000",
      imbalance: "5m imbalance 4:1 ≥ 5",
    });
  });

  it("merges given parameters over the defaults of a new alert", () => {
    const alert = newAlert("ethusdt", "pct_change", { pct: 0.5 });
    expect(alert).toMatchObject({ symbol: "ETHUSDT", enabled: true, once: true, cooldown_s: 60, note: "", last_fired: 0, fired_count: 0 });
    expect(alert.id).toMatch(/^al/);
    expect(conditionText(alert)).toBe("any 0.5% / 60m");
  });

  it("lists a kind it does not know by its raw name with no condition", () => {
    const alert = { ...newAlert("BTCUSDT", "price_above"), kind: "moon_phase" };
    expect([kindLabel(alert), conditionText(alert)]).toEqual(["moon_phase", ""]);
  });
});
