// The trainer's background indicators: the recorder status (the "REC" pill, the settings line, the options
// bar's data-coverage hint) and the case pack's counts (the cases left beside "From pack", the "OFFLINE" pill,
// the pack dialog). Readers and texts are pure; `DataStatus` polls and listens and keeps the last replies.
import { num, rec, str } from "../tools/analyzer_records";
import { dash, utcTime } from "./results";

export interface RecCfg {
  enabled: boolean;
  interval_min: number;
  min_volume: number;
  max_coins: number;
  concurrency: number;
  retention_days: number;
}

export interface RecorderInfo {
  cfg: RecCfg;
  running: boolean;
  statusText: string;
  coins: number;
  snapshots: number;
  firstTs: number | null;
}

export interface PackCount {
  downloaded: number;
  target: number;
}

export interface PackStatus {
  running: boolean;
  majorsProgress: PackCount;
  shitcoinsProgress: PackCount;
  failures: number;
  lastError: string;
  majors: { total: number; unused: number };
  shitcoins: { total: number; unused: number };
  offline: boolean;
  dbBytes: number;
}

const utcDate = (ms: number | null | undefined) => (ms ? utcTime(ms).slice(0, 10) : dash);
const orNull = (value: unknown) => num(value) ?? null;

export function recorderText(value: unknown): string {
  const info = rec(value);
  const status = rec(info.status);
  const stats = rec(info.stats);
  let text = "Recorder ";
  text += status.running === true ? `running (${str(status.owner) || "?"})` : "not running";
  const cycle = status.last_cycle ? rec(status.last_cycle) : null;
  if (cycle) {
    const seconds = Math.round(((num(cycle.finished_ms) ?? 0) - (num(cycle.started_ms) ?? 0)) / 1000);
    text += `; last cycle ${num(cycle.written) ?? 0}/${num(cycle.eligible) ?? 0} coins in ${seconds}s`;
  }
  if (str(status.last_error)) text += `; last error: ${str(status.last_error)}`;
  const snapshots = (num(stats.snapshots) ?? 0).toLocaleString();
  return `${text}. Stored: ${snapshots} snapshots, ${num(stats.coins) ?? 0} coins, ${utcDate(orNull(stats.first_ts))} to ${utcDate(orNull(stats.last_ts))}`;
}

export function readRecorder(value: unknown): RecorderInfo {
  const info = rec(value);
  const cfg = rec(info.cfg);
  const stats = rec(info.stats);
  return {
    cfg: {
      enabled: cfg.enabled === true, interval_min: num(cfg.interval_min) ?? 5, min_volume: num(cfg.min_volume) ?? 5000000,
      max_coins: num(cfg.max_coins) ?? 150, concurrency: num(cfg.concurrency) ?? 8, retention_days: num(cfg.retention_days) ?? 90,
    },
    running: rec(info.status).running === true,
    statusText: recorderText(value),
    coins: num(stats.coins) ?? 0,
    snapshots: num(stats.snapshots) ?? 0,
    firstTs: orNull(stats.first_ts),
  };
}

// How far back Random can find the data the options bar asks for.
export function coverageHint(required: readonly string[], recorder: RecorderInfo | null): string {
  if (required.some((key) => key === "ls" || key === "oi" || key === "taker")) {
    const recorded = recorder && recorder.snapshots > 0 ? ` + recorded windows (${recorder.coins} coins since ${utcDate(recorder.firstTs)})` : "";
    return `≈ last 28 days (Binance history limit)${recorded}`;
  }
  if (required.includes("mcap")) return "≈ last 12 months (CoinGecko free tier)";
  return "full listing history (those metrics will show as missing)";
}

const count = (value: unknown): PackCount => ({ downloaded: num(rec(value).downloaded) ?? 0, target: num(rec(value).target) ?? 0 });
const cases = (value: unknown) => ({ total: num(rec(value).total) ?? 0, unused: num(rec(value).unused) ?? 0 });

export function readPack(value: unknown): PackStatus {
  const status = rec(value);
  const progress = rec(status.progress);
  return {
    running: progress.running === true,
    majorsProgress: count(progress.majors),
    shitcoinsProgress: count(progress.shitcoins),
    failures: num(progress.failures) ?? 0,
    lastError: str(progress.last_error),
    majors: cases(status.majors),
    shitcoins: cases(status.shitcoins),
    offline: status.offline === true,
    dbBytes: num(status.db_bytes) ?? 0,
  };
}

export function dbSize(bytes: number): string {
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(2)} GB` : `${(bytes / 1e6).toFixed(0)} MB`;
}

export function packStatusText(pack: PackStatus): string {
  let text = `In the pack: ${pack.majors.total} majors (${pack.majors.unused} unused), ${pack.shitcoins.total} shitcoins (${pack.shitcoins.unused} unused). Database: ${dbSize(pack.dbBytes)}.`;
  if (pack.running) text += " Downloading…";
  if (pack.failures > 0) text += ` ${pack.failures} case(s) failed and were replaced.`;
  if (pack.lastError) text += ` ${pack.lastError}`;
  return text;
}

export interface PackBar {
  label: string;
  text: string;
  percent: number;
}

// No bars while nothing runs and nothing was asked for.
export function packBars(pack: PackStatus): PackBar[] {
  if (!pack.running && pack.majorsProgress.target + pack.shitcoinsProgress.target <= 0) return [];
  const bar = (label: string, c: PackCount): PackBar => ({
    label, text: `${label}: ${c.downloaded}/${c.target}`, percent: c.target > 0 ? Math.min(100, (c.downloaded / c.target) * 100) : 0,
  });
  return [bar("Majors", pack.majorsProgress), bar("Shitcoins", pack.shitcoinsProgress)];
}

export const requiredKeys = ["ls", "oi", "taker", "mcap"] as const;

export interface DataStatusClient {
  recorderGet(): Promise<unknown>;
  packStatus(): Promise<unknown>;
}

export interface DataStatusHost {
  client: DataStatusClient;
  // answers its unlisten, or a promise of it
  listen(event: string, handler: (payload: unknown) => void): unknown;
  mode(): string;
  required(): string[];
  visible(): boolean;
  recPill: HTMLElement;
  offPill: HTMLElement;
  packLeft: HTMLElement;
  optsHint: HTMLElement;
}

const slowPollMs = 30_000;
const packDialogPollMs = 4_000;

// A failed read keeps what was known; the next trigger tries again.
async function quietly(read: () => Promise<unknown>, keep: (reply: unknown) => void): Promise<void> {
  let reply: unknown;
  try {
    reply = await read();
  } catch {
    return;
  }
  keep(reply);
}

export class DataStatus {
  recorder: RecorderInfo | null = null;
  pack: PackStatus | null = null;
  // told of every pack status, while the pack dialog is open
  private onPack: ((pack: PackStatus) => void) | null = null;
  private dialogTimer: ReturnType<typeof setInterval> | undefined;
  private stops: Array<() => void> = [];

  constructor(private readonly host: DataStatusHost) {}

  // Reads both at once, listens to their events and polls while the page is visible, until `stop`.
  start(): void {
    void this.refreshRecorder();
    void this.refreshPack();
    this.listenTo("bt-recorder-cycle", () => void this.refreshRecorder());
    this.listenTo("bt-pack-progress", () => void this.refreshPack());
    const timer = setInterval(() => {
      if (!this.host.visible()) return;
      void this.refreshRecorder();
      void this.refreshPack();
    }, slowPollMs);
    const onFocus = () => void this.refreshPack();
    window.addEventListener("focus", onFocus);
    this.stops.push(() => clearInterval(timer), () => window.removeEventListener("focus", onFocus));
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
    clearInterval(this.dialogTimer);
    this.onPack = null;
  }

  private listenTo(event: string, handler: () => void): void {
    const off = this.host.listen(event, handler);
    this.stops.push(() => void Promise.resolve(off).then((unlisten) => typeof unlisten === "function" && unlisten()));
  }

  refreshRecorder(): Promise<void> {
    return quietly(() => this.host.client.recorderGet(), (reply) => this.keepRecorder(reply));
  }

  keepRecorder(reply: unknown): void {
    const info = readRecorder(reply);
    this.recorder = info;
    this.host.recPill.hidden = !info.running;
    this.host.recPill.title = info.statusText;
    this.updateHint();
  }

  updateHint(): void {
    this.host.optsHint.textContent = coverageHint(this.host.required(), this.recorder);
  }

  refreshPack(): Promise<void> {
    return quietly(() => this.host.client.packStatus(), (reply) => this.keepPack(reply));
  }

  keepPack(reply: unknown): void {
    const pack = readPack(reply);
    this.pack = pack;
    this.host.offPill.hidden = !pack.offline;
    const unused = this.host.mode() === "shitcoins" ? pack.shitcoins.unused : pack.majors.unused;
    this.host.packLeft.textContent = `(${unused} left)`;
    this.onPack?.(pack);
  }

  // The pack dialog polls faster while it is open; it counts as closed once isOpen says so.
  watchPack(draw: (pack: PackStatus) => void, isOpen: () => boolean): void {
    clearInterval(this.dialogTimer);
    this.onPack = draw;
    this.dialogTimer = setInterval(() => {
      if (!isOpen()) {
        clearInterval(this.dialogTimer);
        this.onPack = null;
        return;
      }
      if (this.host.visible()) void this.refreshPack();
    }, packDialogPollMs);
    void this.refreshPack();
  }
}
