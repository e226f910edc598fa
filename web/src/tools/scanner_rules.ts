// What the scanner page holds and says: its criteria and volume floors, the stored settings, the rows of a
// scan and the texts of its progress. Nothing here touches the page.
import { coinBase } from "../shell/chart_link";
import { number } from "./analysis_rules";
import type { JobRecord } from "./job_follow";

export const criteria: ReadonlyArray<{ id: string; label: string }> = [
  { id: "funding", label: "Funding" },
  { id: "divergence", label: "Divergence" },
  { id: "volume_median", label: "Volume median" },
];

export const volumeFloors: ReadonlyArray<{ usd: number; label: string }> = [
  { usd: 0, label: "Any" },
  { usd: 1_000_000, label: "$1M+" },
  { usd: 5_000_000, label: "$5M+" },
  { usd: 20_000_000, label: "$20M+" },
];

export const defaultMinVolume = 5_000_000;

const allIds = criteria.map((criterion) => criterion.id);

// The chosen criteria in the criteria's order; ids that are not criteria are dropped, and none means all.
export function readModes(raw: unknown): string[] {
  const chosen = new Set(Array.isArray(raw) ? raw : []);
  const kept = allIds.filter((id) => chosen.has(id));
  return kept.length > 0 ? kept : [...allIds];
}

export function readMinVolume(raw: unknown): number {
  return typeof raw === "number" && Number.isFinite(raw) && raw >= 0 ? raw : defaultMinVolume;
}

// A criterion's chip flips it, except that the last chosen one stays.
export function toggleMode(modes: readonly string[], id: string): string[] {
  if (modes.includes(id)) return modes.length > 1 ? modes.filter((mode) => mode !== id) : [...modes];
  return allIds.filter((candidate) => candidate === id || modes.includes(candidate));
}

export const allChosen = (modes: readonly string[]) => allIds.every((id) => modes.includes(id));

export const criterionLabel = (id: string) => criteria.find((criterion) => criterion.id === id)?.label ?? id;

export interface Badge {
  type: string;
  badge: string;
  cls: "up" | "down" | "warn" | "info";
}

export interface ScanRow {
  symbol: string;
  matched: Badge[];
  funding_rate: number | null;
  global_ratio: number | null;
  top_ratio: number | null;
  volume_median_ratio: number | null;
  price: number | null;
  change_pct_24h: number | null;
  volume_usd: number | null;
}

type Raw = Record<string, unknown>;

const record = (value: unknown): Raw => (value && typeof value === "object" ? (value as Raw) : {});
const badgeClasses = new Set(["up", "down", "warn", "info"]);

function readBadge(raw: unknown): Badge {
  const badge = record(raw);
  return {
    type: String(badge.type ?? ""),
    badge: String(badge.badge ?? ""),
    cls: badgeClasses.has(String(badge.cls)) ? (badge.cls as Badge["cls"]) : "info",
  };
}

export function readScanRow(raw: unknown): ScanRow {
  const row = record(raw);
  return {
    symbol: typeof row.symbol === "string" ? row.symbol : "",
    matched: Array.isArray(row.matched) ? row.matched.map(readBadge) : [],
    funding_rate: number(row.funding_rate),
    global_ratio: number(row.global_ratio),
    top_ratio: number(row.top_ratio),
    volume_median_ratio: number(row.volume_median_ratio),
    price: number(row.price),
    change_pct_24h: number(row.change_pct_24h),
    volume_usd: number(row.volume_usd),
  };
}

// The flagged coins that carry every chosen criterion.
export function groupTickers(rows: readonly ScanRow[], chosen: readonly string[]): string[] {
  return rows.filter((row) => chosen.every((id) => row.matched.some((badge) => badge.type === id))).map((row) => coinBase(row.symbol));
}

export function scanProgressText(job: JobRecord): string {
  if (job.state === "cancelled") return "Cancelled";
  if (job.total > 0) return `Scanning ${job.done}/${job.total} symbols… ${job.results.length} flagged`;
  return "Loading symbol list…";
}

// A finished scan without rows says how much it looked at, so a filter that left everything out shows.
export const emptyScanText = (job: JobRecord) =>
  `No symbols currently meet the selected criteria. ${job.total + job.belowFilter} scanned, ${job.belowFilter} below the volume filter`;

export const flaggedNote = (count: number, running: boolean, shown: readonly string[]) =>
  `${count} symbol(s) flagged${running ? " so far" : ""} · scanning for: ${shown.map(criterionLabel).join(", ")}`;
