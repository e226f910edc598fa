// The analyzer page's texts: progress, run choices, pattern cells, the badges of a move and the detail
// view's lines. Pure functions of the records, so each can be checked against a table.
import { kindLabels } from "../chart/signal_rules";
import { dash, fmtDateTime, fmtDollars, fmtPlain, fmtPrice6, fmtSig6, fmtSignedPct, fmtTime } from "./formats";
import { list, num, rec, recs, shown, str, type Rec, type RunStatus } from "./analyzer_records";

const phaseLabels: Record<string, string> = {
  scan: "Looking for moves", moves: "Collecting data around each move", baseline: "Measuring quiet moments (for comparison)", done: "Done",
};
export const phaseLabel = (phase: string) => phaseLabels[phase] ?? phase;

export const signalLabel = (kind: string) => (kindLabels as Record<string, string | undefined>)[kind] ?? kind;
export const preMoveLetters: Record<string, string> = { exhaustion: "E", absorption: "A", stacked_imbalance: "S" };
export const isPreMove = (kind: string) => kind in preMoveLetters;
export const sideWord = (side: unknown) => (side === "bull" ? "bullish" : "bearish");

export function progressText(status: RunStatus): string {
  if (status.state === "error") return `Stopped: ${status.error ?? "error"}`;
  if (status.state === "cancelled") return "Cancelled";
  const count = status.total === 0 ? "…" : String(status.total);
  return (
    `${phaseLabel(status.phase)} · ${status.done}/${count}` +
    (status.current ? ` · ${status.current}` : "") +
    ` · ${status.moves_found} ${status.moves_found === 1 ? "move" : "moves"} found` +
    (status.waiting ? " · waiting for the Binance rate limit" : "")
  );
}

export function progressPercent(status: RunStatus): number {
  if (status.state === "error" || status.state === "cancelled" || status.total <= 0) return 0;
  return Math.max(0, Math.min(100, Math.round((status.done / status.total) * 100)));
}

export function runOptionText(summary: Rec): string {
  const params = rec(summary.params);
  return `${fmtDateTime(num(summary.finished))} · ${shown(summary.moves)} moves · ${shown(params.min_pct)}% in ${shown(params.max_minutes)} min · ${shown(params.days)} d`;
}

const minuteMs = 60_000;

export function summaryNote(run: Rec): string {
  const summary = rec(run.summary);
  const params = rec(run.params ?? summary.params);
  const failed = list(summary.coins_failed).length;
  // A period longer than the venues' history would read as covered: the history's own start is said instead.
  const from = num(summary.from);
  const historyFrom = num(summary.history_from);
  const period =
    historyFrom !== undefined && from !== undefined && historyFrom > from + minuteMs
      ? `${fmtDateTime(historyFrom)} → ${fmtDateTime(num(summary.to))} (history from then only, of ${fmtDateTime(from)} asked)`
      : `${fmtDateTime(from)} → ${fmtDateTime(num(summary.to))}`;
  return (
    `${shown(summary.coins)} coins · ${period} · ≥${shown(params.min_pct)}% within ` +
    `${shown(params.max_minutes)} min · ${shown(summary.baseline)} quiet windows for comparison · footprint for ${shown(summary.footprint_ok)}/${shown(summary.moves)}` +
    (failed > 0 ? ` · ${failed} coins could not be read` : "")
  );
}

export interface PatternCell {
  text: string;
  pair: string;
  title: string;
}

export function patternCell(pair: unknown, pct: unknown): PatternCell {
  const [hits, windows] = [shown(list(pair)[0]), shown(list(pair)[1])];
  const percent = num(pct);
  return { text: percent === undefined ? dash : `${Math.round(percent)}%`, pair: ` ${hits}/${windows}`, title: `${hits} of ${windows}` };
}

export function liftText(lift: unknown): { text: string; cls: string } {
  const value = num(lift);
  if (value === undefined) return { text: dash, cls: "" };
  return { text: `${value.toFixed(1)}×`, cls: value >= 1.5 ? "az-lift-high" : value <= 0.67 ? "dim" : "" };
}

export interface Badge {
  text: string;
  title?: string;
  cls?: string;
}

const signalTitle = (signal: Rec) => `${fmtTime(num(signal.t))} ${signalLabel(str(signal.kind))} (${sideWord(signal.side)})`;

export function moveBadges(move: Rec): Badge[] {
  const start = num(move.start) ?? Number.POSITIVE_INFINITY;
  const footprint = rec(move.footprint);
  const badges: Badge[] = [];
  const fp = recs(footprint.signals).filter((s) => isPreMove(str(s.kind)) && (num(s.t) ?? start) < start);
  if (fp.length > 0) badges.push({ text: `FP ${fp.length}`, title: fp.map(signalTitle).join("\n") });
  if (footprint.status === "too_old") badges.push({ text: "no FP", title: "Too old for Binance trades", cls: "dim" });
  if (footprint.status === "skipped") badges.push({ text: "no FP", title: "The run's trade budget was used up", cls: "dim" });
  const cvd = rec(move.cvd);
  if (cvd.divergence === true) {
    const flow = (value: unknown) => fmtSignedPct((num(value) ?? 0) * 100, 0);
    badges.push({ text: "CVD div", title: `perp ${flow(cvd.perp_net_pre)} vs spot ${flow(cvd.spot_net_pre)} net taker flow` });
  }
  const alerts = recs(rec(move.onchain).alerts).filter((a) => (num(a.ts) ?? start) < start);
  if (alerts.length > 0) {
    badges.push({
      text: `onchain ${alerts.length}`,
      title: alerts.map((a) => `${fmtDateTime(num(a.ts))} ${str(a.kind)} ${fmtDollars(num(a.usd))}`).join("\n"),
      cls: alerts.some((a) => a.severity === "high") ? "high" : undefined,
    });
  }
  const unlocks = recs(move.unlocks);
  if (unlocks.length > 0) badges.push({ text: "unlock", title: unlocks.map((u) => `${fmtDateTime(num(u.ts))} ${fmtDollars(num(u.usd))}`).join("\n") });
  const oi = num(rec(move.at_start).oi_change_pct);
  if (oi !== undefined && Math.abs(oi) >= 2) badges.push({ text: `OI ${fmtSignedPct(oi)}` });
  return badges;
}

// Newest first by start, or biggest first by the size of the move; a move without the number goes last.
export function sortMoves(moves: readonly Rec[], sort: "time" | "size"): Rec[] {
  const key = (move: Rec) => {
    const value = num(sort === "time" ? move.start : move.pct);
    if (value === undefined) return Number.NEGATIVE_INFINITY;
    return sort === "time" ? value : Math.abs(value);
  };
  return moves.map((move) => [key(move), move] as const).sort((a, b) => (a[0] === b[0] ? 0 : b[0] > a[0] ? 1 : -1)).map(([, move]) => move);
}

export function footprintStateText(footprint: Rec): string {
  switch (footprint.status) {
    case "ok": {
      const group = num(footprint.group);
      return `${(num(footprint.trades) ?? 0).toLocaleString()} trades, ${shown(footprint.group)} ${group === 1 ? "tick" : "ticks"} per row`;
    }
    case "truncated":
      return `trades stopped at ${fmtTime(num(footprint.covered_to))} (page limit)`;
    case "too_old":
      return "too old: Binance serves trades for about 2 days";
    case "off":
      return "not included in this run";
    case "skipped":
      return "skipped: the run's trade budget was used up";
    default:
      return str(footprint.note) || str(footprint.status);
  }
}

export const noSignalsText = (footprint: Rec) =>
  footprint.status === "ok" || footprint.status === "truncated" ? "No signals in this window." : "—";

export const signalRange = (signal: Rec) => `${fmtPrice6(num(signal.lo))}–${fmtPrice6(num(signal.hi))}${signal.strong === true ? " · strong" : ""}`;
export const signalHead = signalTitle;

export function onchainHeading(onchain: Rec): string {
  const span = onchain.lookback === "4h" ? `4 h: another big move on ${fmtDateTime(num(onchain.prior_move))}` : "3 days";
  return `Onchain alerts · from ${fmtDateTime(num(onchain.from))} (${span})`;
}

export const noAlertsText = (onchain: Rec) =>
  onchain.watcher_had_alerts === true
    ? "No alerts for this coin in that time."
    : "No alerts stored for any coin in that time: the onchain watcher was probably not running (it runs while an Overview tab is open).";

export function unlockNote(unlock: Rec): string {
  const circ = num(unlock.pct_circ);
  const insiders = num(unlock.insider_pct);
  return [circ === undefined ? "" : `${circ.toFixed(2)}% of circulating`, insiders !== undefined && insiders > 0 ? `${Math.round(insiders)}% team/investors` : ""]
    .filter(Boolean)
    .join(" · ");
}

const flowPct = (value: unknown) => fmtSignedPct((num(value) ?? Number.NaN) * 100, 0);

export function cvdNote(cvd: Rec): string {
  return (
    `30 min before: perp takers ${flowPct(cvd.perp_net_pre)} of volume net, ` +
    (Array.isArray(cvd.spot) ? `spot ${flowPct(cvd.spot_net_pre)}` : "no spot market") +
    (cvd.divergence === true ? " · divergence" : "")
  );
}

const withUnit = (value: number | undefined, digits: number, unit: string) => (value === undefined ? dash : `${value.toFixed(digits)}${unit}`);
export const fundingText = (funding: unknown) => withUnit(num(funding) === undefined ? undefined : num(funding)! * 100, 4, "%");
export const signClass = (value: unknown) => (num(value) === undefined ? "" : num(value)! >= 0 ? "up" : "down");

export interface Cell {
  text: string;
  cls?: string;
}

export const marketColumns = ["Time", "Price", "OI", "OI Δ", "L/S acc", "Top pos L/S", "Taker B/S", "Funding", "Basis", "Vol ×", "RSI 1h"];

export function marketCells(row: Rec): Cell[] {
  const oi = num(row.oi_usd);
  return [
    { text: fmtTime(num(row.t)) },
    { text: fmtSig6(num(row.price)) },
    { text: oi === undefined ? dash : fmtDollars(oi) },
    { text: fmtSignedPct(num(row.oi_change_pct)), cls: signClass(row.oi_change_pct) },
    { text: fmtPlain(num(row.glsr)) },
    { text: fmtPlain(num(row.ttpr)) },
    { text: fmtPlain(num(row.taker)) },
    { text: fundingText(row.funding) },
    { text: withUnit(num(row.basis_pct), 3, "%") },
    { text: withUnit(num(row.vol_x), 1, "×") },
    { text: fmtPlain(num(row.rsi_1h), 0) },
  ];
}

// The move itself, from its first bar to the end of the bar that reached the threshold.
export function inMove(t: unknown, move: Rec): boolean {
  const [at, start, end] = [num(t), num(move.start), num(move.end)];
  return at !== undefined && start !== undefined && end !== undefined && at >= start && at <= end + 60_000;
}

export interface Fact {
  label: string;
  text: string;
  cls?: string;
}

export function moveFacts(atStart: Rec): Fact[] {
  const mcap = num(atStart.mcap_now);
  return [
    { label: "OI change (30 min before)", text: fmtSignedPct(num(atStart.oi_change_pct)), cls: signClass(atStart.oi_change_pct) },
    { label: "Funding", text: fundingText(atStart.funding) },
    { label: "Long/short accounts", text: fmtPlain(num(atStart.glsr)) },
    { label: "Top traders' positions L/S", text: fmtPlain(num(atStart.ttpr)) },
    { label: "Taker buy/sell (before)", text: fmtPlain(num(atStart.taker_pre)) },
    { label: "1h RSI", text: fmtPlain(num(atStart.rsi_1h), 0) },
    { label: "Avg volume / min (24 h)", text: fmtDollars(num(atStart.vol_avg_min_usd)) },
    { label: "Market cap (today)", text: mcap === undefined || mcap === 0 ? dash : fmtDollars(mcap) },
  ];
}
