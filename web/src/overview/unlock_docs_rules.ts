// What the "Unlocks from project docs" dialog shows of the finder's state: the tabs of review stages and
// their coins, the texts of the steps and the read schedules. Nothing here touches the page.
import { fmtCalendarDate, fmtTokens } from "./unlock_formats";

export interface DocsGroup {
  name: string;
  category: string;
  share_pct: number | null;
  tokens: number | null;
  at_tge_pct: number | null;
  cliff_months: number | null;
  cliff_release_pct: number | null;
  vesting: string;
  vest_months: number | null;
  start_date: string;
  quote: string;
}

export interface DocsSchedule {
  found: boolean;
  tge_date: string;
  total_supply: number | null;
  groups: DocsGroup[];
  notes: string;
}

export interface DocsUpcoming {
  ts: number;
  usd: number;
  tokens: number;
  pct_circ: number | null;
  to: string[];
}

export interface DocsCoin {
  coin: string;
  name: string;
  symbol: string;
  stage: string;
  status: string;
  waiting: boolean;
  source: string;
  note: string;
  review_note: string;
  schedule: DocsSchedule | null;
  tge: string;
  total: number | null;
  upcoming: DocsUpcoming[];
  n_upcoming: number;
  user_urls: string[];
}

export interface FinderState {
  running: boolean;
  phase: string;
  done: number;
  total: number;
  coin: string;
  note: string;
  // The last run ended on the error in `note`.
  failed: boolean;
  last_find: number;
  inbox: number;
  folder: string;
  coins: DocsCoin[];
}

type Raw = Record<string, unknown>;

const record = (value: unknown): Raw => (value && typeof value === "object" && !Array.isArray(value) ? (value as Raw) : {});
const text = (value: unknown) => (typeof value === "string" ? value : "");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const whole = (value: unknown) => Math.max(0, Math.floor(number(value) ?? 0));
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function readGroup(raw: unknown): DocsGroup {
  const group = record(raw);
  return {
    name: text(group.name), category: text(group.category), share_pct: number(group.share_pct), tokens: number(group.tokens),
    at_tge_pct: number(group.at_tge_pct), cliff_months: number(group.cliff_months), cliff_release_pct: number(group.cliff_release_pct),
    vesting: text(group.vesting), vest_months: number(group.vest_months), start_date: text(group.start_date), quote: text(group.quote),
  };
}

function readSchedule(raw: unknown): DocsSchedule | null {
  if (!raw || typeof raw !== "object") return null;
  const schedule = record(raw);
  return {
    found: schedule.found === true, tge_date: text(schedule.tge_date), total_supply: number(schedule.total_supply),
    groups: list(schedule.groups).map(readGroup), notes: text(schedule.notes),
  };
}

function readUpcoming(raw: unknown): DocsUpcoming {
  const unlock = record(raw);
  return {
    ts: number(unlock.ts) ?? 0, usd: number(unlock.usd) ?? 0, tokens: number(unlock.tokens) ?? 0, pct_circ: number(unlock.pct_circ),
    to: list(unlock.allocs).map((alloc) => text(record(alloc).to)).filter((to) => to !== ""),
  };
}

function readCoin(raw: unknown): DocsCoin {
  const coin = record(raw);
  return {
    coin: text(coin.coin), name: text(coin.name), symbol: text(coin.symbol), stage: text(coin.stage), status: text(coin.status),
    waiting: coin.waiting === true, source: text(coin.source), note: text(coin.note), review_note: text(coin.review_note),
    schedule: readSchedule(coin.schedule), tge: text(coin.tge), total: number(coin.total),
    upcoming: list(coin.upcoming).map(readUpcoming), n_upcoming: whole(coin.n_upcoming),
    user_urls: list(coin.user_urls).map(text).filter((url) => url !== ""),
  };
}

export function readFinderState(raw: unknown): FinderState {
  const state = record(raw);
  const progress = record(state.progress);
  return {
    running: state.running === true, phase: text(progress.phase), done: whole(progress.done), total: whole(progress.total),
    coin: text(progress.coin), note: text(progress.note), failed: progress.failed === true, last_find: whole(state.last_find), inbox: whole(state.inbox),
    folder: text(state.folder), coins: list(state.coins).map(readCoin),
  };
}

const failedStages = new Set(["no_docs", "no_links", "error"]);

export const docsTabs: ReadonlyArray<{ id: string; label: string; holds: (coin: DocsCoin) => boolean }> = [
  { id: "review", label: "To review", holds: (coin) => coin.stage === "read" && coin.status === "" },
  { id: "ok", label: "Approved", holds: (coin) => coin.status === "ok" },
  { id: "waiting", label: "Waiting for Claude", holds: (coin) => coin.stage === "docs" || (coin.waiting && coin.stage !== "read") },
  { id: "none", label: "No schedule", holds: (coin) => coin.stage === "none" && coin.status !== "ok" },
  { id: "nodocs", label: "No docs found", holds: (coin) => failedStages.has(coin.stage) },
  { id: "no", label: "Rejected", holds: (coin) => coin.status === "no" },
  { id: "queued", label: "Not checked yet", holds: (coin) => coin.stage === "queued" },
  { id: "full", label: "Skipped", holds: (coin) => coin.stage === "full" || coin.stage === "no_gecko" },
];

export function tabCoins(coins: DocsCoin[], tabId: string): DocsCoin[] {
  const tab = docsTabs.find((candidate) => candidate.id === tabId);
  return tab ? coins.filter(tab.holds) : [];
}

export const emptyTabText = (coins: DocsCoin[]) =>
  coins.length > 0 ? "None here." : "Click 1. Find docs to start (the first run takes 30–60 minutes; it runs in the background).";

// At most `digits` decimals, trailing zeros dropped: 12.50 is "12.5".
export const upTo = (value: number, digits: number) => String(Number(value.toFixed(digits)));

const vestingWords: Record<string, string> = {
  monthly: "monthly", quarterly: "quarterly", semiannual: "every 6 months", yearly: "yearly",
  daily_linear: "linear (listed monthly)", none: "all at cliff end", unknown: "not stated",
};

export function shareText(group: DocsGroup): string {
  if (group.share_pct !== null) return `${upTo(group.share_pct, 2)}%`;
  if (group.tokens !== null) return fmtTokens(group.tokens);
  return "?";
}

export function termsText(group: DocsGroup): string {
  const parts: string[] = [];
  const positive = (value: number | null): value is number => value !== null && value > 0;
  if (positive(group.at_tge_pct)) parts.push(`${upTo(group.at_tge_pct, 2)}% at TGE`);
  parts.push(positive(group.cliff_months) ? `${upTo(group.cliff_months, 1)}-month cliff` : "no cliff");
  if (positive(group.cliff_release_pct)) parts.push(`${upTo(group.cliff_release_pct, 2)}% at cliff end`);
  const word = vestingWords[group.vesting];
  if (positive(group.vest_months)) parts.push(`then ${word ?? group.vesting} over ${upTo(group.vest_months, 1)} months`);
  else if (group.vesting === "none") parts.push("rest at cliff end");
  else if (word) parts.push(word);
  return parts.join(", ") + (group.start_date ? ` (from ${group.start_date})` : "");
}

export function launchText(coin: DocsCoin, schedule: DocsSchedule): string {
  const launch = coin.tge
    ? `${coin.tge}${coin.review_note ? " (set at review)" : " (typed by you)"}`
    : schedule.tge_date || "not in the docs";
  const supply =
    schedule.total_supply !== null ? fmtTokens(schedule.total_supply) : coin.total !== null ? `${fmtTokens(coin.total)} (CoinGecko)` : "?";
  return `Launch (TGE): ${launch} · total supply ${supply}`;
}

export function progressText(state: FinderState): string {
  return (state.note || "Finding docs") + (state.total > 0 ? ` · ${state.done}/${state.total}` : "") + (state.coin ? ` · $${state.coin}` : "");
}

// The date in the user's own zone, as the calendar writes it.
function localDate(ts: number): string {
  const when = new Date(ts);
  return fmtCalendarDate(Date.UTC(when.getFullYear(), when.getMonth(), when.getDate()));
}

// A failed run's error is the dialog's one message, not repeated here.
export const lastFindText = (state: FinderState) =>
  `last: ${state.last_find > 0 ? localDate(state.last_find) : "never"}${state.note && !state.failed ? ` · ${state.note}` : ""}`;

export const inboxText = (inbox: number) =>
  inbox > 0 ? `${inbox} coin${inbox > 1 ? "s" : ""} waiting: in Claude Code (this project), type ` : "Nothing waiting. After step 1, in Claude Code type ";

// The card takes the address box for coins without a read schedule, and keeps it once the user added pages.
const pageStages = new Set(["no_docs", "no_links", "error", "none", "full", "queued"]);
export const takesPages = (coin: DocsCoin) => pageStages.has(coin.stage) || coin.user_urls.length > 0;

export const takesVerdict = (coin: DocsCoin) => coin.stage === "read" || coin.status !== "";

// A web address the page may open, or null: anything but http and https stays text.
export function webAddress(value: string): string | null {
  try {
    const url = new URL(value.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
