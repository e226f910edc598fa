// The rules of the coin unlock view that need no page: the coin search, the lead's sentences, the scales of
// both charts and the legend of the past-unlock lines.
import { fmtSigned1, fmtTokens } from "./unlock_formats";
import { searchQuery, type UnlockAlloc } from "./unlock_rules";

export interface UnlockCoin {
  slug: string;
  coin: string;
  name: string;
  symbol: string;
  next: number;
}

export function readCoins(raw: unknown[]): UnlockCoin[] {
  return raw.map((item) => {
    const coin = (item ?? {}) as Record<string, unknown>;
    return { slug: String(coin.slug ?? ""), coin: String(coin.coin ?? ""), name: String(coin.name ?? ""), symbol: String(coin.symbol ?? ""), next: Number(coin.next) || 0 };
  });
}

const shownMatches = 12;

// The exact ticker first, then coins traded on Binance futures, then shorter tickers; the list's order breaks ties.
export function matchCoins(coins: UnlockCoin[], text: string): UnlockCoin[] {
  const query = searchQuery(text);
  if (query === "") return [];
  const rank = (coin: UnlockCoin) => [coin.coin.toLowerCase() === query ? 0 : 1, coin.symbol !== "" ? 0 : 1, coin.coin.length];
  return coins
    .filter((coin) => coin.coin.toLowerCase().startsWith(query) || coin.name.toLowerCase().includes(query))
    .map((coin, index) => ({ coin, key: [...rank(coin), index] }))
    .sort((a, b) => compareKeys(a.key, b.key))
    .slice(0, shownMatches)
    .map(({ coin }) => coin);
}

function compareKeys(a: number[], b: number[]): number {
  for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) return a[at]! - b[at]!;
  return 0;
}

// Coins with a next unlock and a Binance symbol, soonest first.
export const nextPicks = (coins: UnlockCoin[]) => coins.filter((coin) => coin.next > 0 && coin.symbol !== "").sort((a, b) => a.next - b.next).slice(0, shownMatches);

// The four largest recipients by name, each with its share of the circulating supply when that is known.
export function leadRecipients(allocs: UnlockAlloc[], circ: number): string {
  const groups = new Map<string, number>();
  for (const alloc of allocs) {
    const name = alloc.to || alloc.cat_name || "";
    groups.set(name, (groups.get(name) ?? 0) + (Number(alloc.tokens) || 0));
  }
  return [...groups]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([name, tokens]) => `${name} (${circ > 0 ? `${((tokens / circ) * 100).toFixed(2)}%` : fmtTokens(tokens)})`)
    .join(", ");
}

export function insiderSentence(insiderPct: number): string {
  if (insiderPct >= 50) return " Most of it goes to the team, insiders or investors, the holders most likely to sell.";
  if (insiderPct > 0) return ` ${Math.round(insiderPct)}% of it goes to the team, insiders or investors.`;
  return " None of it goes to the team or investors.";
}

// Distinct recipient names, largest allocation first.
export function recipientNames(allocs: UnlockAlloc[]): string {
  const sorted = [...allocs].sort((a, b) => (Number(b.tokens) || 0) - (Number(a.tokens) || 0));
  return [...new Set(sorted.map((alloc) => alloc.to || alloc.cat_name || "").filter((name) => name !== ""))].join(", ");
}

export type PathPoint = [number, number];

export interface PathBounds {
  lower: number;
  upper: number;
}

export function pathBounds(values: number[]): PathBounds {
  return { lower: Math.min(-5, ...values), upper: Math.max(5, ...values) };
}

export const gridStep = ({ lower, upper }: PathBounds) => Math.max(5, 5 * Math.ceil((upper - lower) / 25));

// The grid values from the first multiple of the step at or above the lower bound up to the upper bound.
export function gridValues(bounds: PathBounds): number[] {
  const step = gridStep(bounds);
  const values: number[] = [];
  // "+ 0" turns the -0 of a ceiling just above a negative bound into 0
  for (let value = Math.ceil(bounds.lower / step) * step + 0; value <= bounds.upper; value += step) values.push(value);
  return values;
}

export const dayLabel = (offset: number) => (offset === 0 ? "unlock" : `${offset > 0 ? "+" : ""}${offset}d`);

// What a past line says in the legend: the run-up to day 0, and the move after it when the path goes on.
export function pathLegend(points: PathPoint[]): string {
  const dayZero = points.find(([day]) => day === 0);
  if (!dayZero) return "";
  const before = `${fmtSigned1(dayZero[1])} in the 14 days before`;
  const after = points.filter(([day]) => day > 0).at(-1);
  if (!after) return before;
  const change = ((1 + after[1] / 100) / (1 + dayZero[1] / 100) - 1) * 100;
  return `${before} · ${fmtSigned1(change)} in the 14 days after`;
}

const dayMs = 86_400_000;
const nextReachMs = 14 * dayMs;

// The market chart runs to now, or half a day past the next unlock when that is within two weeks.
export function marketEnd(now: number, next: number): number {
  return next > now && next - now <= nextReachMs ? next + dayMs / 2 : now;
}

export interface PanelRange {
  low: number;
  high: number;
  shownLow: number;
  shownHigh: number;
}

// The values and the reference line, when the panel has one, fit, widened a little; the unwidened bounds are
// the ones labelled.
export function panelRange(values: number[], reference?: number): PanelRange {
  const finite = values.filter(Number.isFinite);
  let low = 0;
  let high = 1;
  if (finite.length > 0) {
    const spanned = reference === undefined ? finite : [reference, ...finite];
    low = Math.min(...spanned);
    high = Math.max(...spanned);
  }
  if (high - low < 1e-12) {
    low -= 1e-6;
    high += 1e-6;
  }
  const pad = (high - low) * 0.08;
  return { low: low - pad, high: high + pad, shownLow: low, shownHigh: high };
}

// Date marks every seven days from the window's start, none in the last two days.
export function weekMarks(from: number, end: number): number[] {
  const marks: number[] = [];
  for (let ts = from + 7 * dayMs; ts < end - 2 * dayMs; ts += 7 * dayMs) marks.push(ts);
  return marks;
}
