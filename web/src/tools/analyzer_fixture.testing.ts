// Stored analyzer runs for the page's tests: a run with every part of a move filled in, and one of hostile
// data (markup in every text, ten thousand moves, prices that are not numbers).
const minute = 60_000;

export function sampleRun(runId: string, finished: number) {
  const t = Math.floor(finished / (10 * minute)) * 10 * minute - 6 * 3_600_000;
  const start = t;
  const end = start + 5 * minute;
  const t0 = start - 30 * minute;
  const t1 = start + 60 * minute;
  const price = Array.from({ length: 18 }, (_, i) => {
    const o = 1.5 + (i >= 6 && i < 8 ? (i - 6) * 0.06 : i >= 8 ? 0.12 : 0) + Math.sin(i) * 0.004;
    const c = o + (i === 6 || i === 7 ? 0.06 : Math.cos(i) * 0.005);
    return { t: t0 + i * 5 * minute, o, h: Math.max(o, c) + 0.01, l: Math.min(o, c) - 0.01, c };
  });
  const market = [-30, -20, -10, 0, 6, 10, 20].map((offset, i) => ({
    t: start + offset * minute, price: 1.5 + i * 0.02, oi_usd: 12_000_000 + i * 250_000, oi_change_pct: i - 3, glsr: 1.2, ttpr: 1.8, taker: 1.1,
    funding: 0.0001, basis_pct: 0.012, vol_x: 2 + i, rsi_1h: 55 + i,
  }));
  market.splice(5, 0, { ...market[4], t: end + minute + 1 });
  const cvd = {
    t0, step: minute, perp: Array.from({ length: 90 }, (_, i) => Math.sin(i / 9) * 100 + i * 3), spot: Array.from({ length: 90 }, (_, i) => Math.cos(i / 11) * 40 - i),
    spot_symbol: "SOLUSDT", perp_net_pre: 0.081, spot_net_pre: -0.042, divergence: true,
  };
  const signals = [
    { t: start - 12 * minute, kind: "absorption", side: "bull", lo: 1.49, hi: 1.495, strong: true },
    { t: start - 4 * minute, kind: "exhaustion", side: "bear", lo: 1.5, hi: 1.502, strong: false },
    { t: start + 2 * minute, kind: "delta_divergence", side: "bull", lo: 1.52, hi: 1.53, strong: false },
  ];
  const alert = { id: "a1", ts: start - 50 * minute, chain: "sol", symbol: "SOLUSDT", usd: 3_400_000, pct_mcap: 0.05, pct_vol: 1.2, from: "5Q544fKrFoe6tsEbD7S8EmxGTJYAKtTVhAW5Q5pge4j1", to: "", from_label: "Binance 3", to_label: "", from_tier: "hot", to_tier: "", kind: "withdrawal", severity: "high", tx: "" };
  const up = {
    id: `SOLUSDT-${start / 1000}`, symbol: "SOLUSDT", start, end, peak: end, dir: "up", from: 1.49, to: 1.62, pct: 8.72, minutes: 5, t0, t1, price, market, cvd,
    at_start: { oi_change_pct: 3.4, glsr: 1.2, ttpr: 1.8, taker_pre: 1.15, funding: 0.0001, rsi_1h: 61.2, vol_avg_min_usd: 450_000, mcap_now: 80_000_000_000 },
    footprint: { status: "ok", trades: 123_456, group: 4, signals, covered_to: t1, tick: 0.001 },
    onchain: { from: start - 3 * 86_400_000, lookback: "3d", prior_move: null, watcher_had_alerts: true, alerts: [alert] },
    unlocks: [{ ts: start + 2 * 86_400_000, usd: 45_000_000, pct_circ: 1.25, insider_pct: 60 }],
  };
  const down = {
    ...up, id: `DOGEUSDT-${(start - 3_600_000) / 1000}`, symbol: "DOGEUSDT", start: start - 3_600_000, end: start - 3_600_000 + 4 * minute, dir: "down", pct: -12.4, minutes: 4,
    t0: t0 - 3_600_000, t1: t1 - 3_600_000, price: price.map((bar) => ({ ...bar, t: bar.t - 3_600_000 })), market: [], cvd: { t0: t0 - 3_600_000, perp: [], spot: [] },
    footprint: { status: "off" }, onchain: { from: start - 4 * 3_600_000, lookback: "4h", prior_move: start - 5 * 3_600_000, watcher_had_alerts: false, alerts: [] }, unlocks: [],
    at_start: { oi_change_pct: -1 },
  };
  return {
    run_id: runId,
    params: { days: 2, min_pct: 5, max_minutes: 15 },
    summary: {
      run_id: runId, started: finished - 300_000, finished, params: { days: 2, min_pct: 5, max_minutes: 15 }, from: finished - 2 * 86_400_000, to: finished,
      coins: 212, coins_failed: [], moves: 2, up: 1, down: 1, baseline: 300, footprint_ok: 1,
    },
    patterns: [
      { key: "oi_up", label: "OI up 2%+", up: [6, 10], up_pct: 60, down: [2, 10], down_pct: 20, base: [40, 100], base_pct: 40, lift: 1.5, small: false },
      { key: "rsi_low", label: "RSI below 30", up: [1, 10], up_pct: 10, down: [0, 10], down_pct: 0, base: [15, 100], base_pct: 15, lift: 0.67, small: false },
      { key: "unlock_7d", label: "Unlock within 7 days", up: [0, 0], up_pct: null, down: [0, 2], down_pct: 0, base: [0, 3], base_pct: 0, lift: null, small: true },
    ],
    moves: [up, down],
    notes: ["Market cap and FDV are today's values (CoinGecko), not the value at the time of the move."],
  };
}

export const summaryOf = (run: ReturnType<typeof sampleRun>) => ({
  run_id: run.run_id, finished: run.summary.finished, moves: run.summary.moves, params: run.params,
});

export const hostileCoin = "<img src=x onerror=\"document.title='pwned'\">";

export function hostileRun(runId: string, finished: number, count = 10_000) {
  const base = sampleRun(runId, finished);
  const move = base.moves[0];
  // the first move carries every part; the others only what their rows show, to keep the run's size sane
  const row = ({ symbol: _symbol, ...rest }: typeof move, i: number) => ({
    id: `m${i}`, start: rest.start - i * minute, end: rest.end - i * minute, pct: i % 2 ? -(i % 40) : i % 40, dir: i % 2 ? "down" : "up", minutes: 5,
    footprint: rest.footprint, cvd: { divergence: i % 3 === 0 }, at_start: rest.at_start, unlocks: rest.unlocks,
    onchain: { ...rest.onchain, alerts: [{ ...rest.onchain.alerts[0], kind: "<b>kind</b>", from_label: "<script>document.title='x'</script>" }] },
  });
  const moves = Array.from({ length: count }, (_, i) =>
    i === 0
      ? { ...move, ...row(move, 0), symbol: hostileCoin, from: "NaN", to: null, price: [{ t: move.t0, o: "NaN", h: null, l: {}, c: [] }, ...move.price.slice(1)] }
      : { ...row(move, i), symbol: `C${i}USDT` },
  );
  return {
    ...base,
    summary: { ...base.summary, moves: count, coins_failed: ["<i>A</i>USDT"] },
    patterns: [{ ...base.patterns[0], label: "<b onmouseover=alert(1)>bold</b>" }],
    moves,
    notes: ["<img src=y onerror=alert(2)>"],
  };
}
