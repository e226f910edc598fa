// Following one tool job of the back end: a steady poll while it runs, a sooner poll when its "job" event
// arrives, one poll in flight at a time, and replies for a job no longer followed dropped.
import type { Invoke } from "../transport/api";

export type JobState = "queued" | "running" | "done" | "cancelled" | "error";

export interface JobRecord {
  state: JobState | "";
  done: number;
  total: number;
  // listed symbols a scan's volume filter left out
  belowFilter: number;
  current: string;
  // the criteria a scan runs with; empty for an analysis
  traits: string[];
  results: unknown[];
  error: string;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

export const pageTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id as number),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id as number),
};

const states = new Set<string>(["queued", "running", "done", "cancelled", "error"]);

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

// `key` names the array inside an object of results ("scan" or "analysis").
export function readJob(raw: unknown, key: string): JobRecord {
  const job = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const progress = (job.progress && typeof job.progress === "object" ? job.progress : {}) as Record<string, unknown>;
  const params = (job.params && typeof job.params === "object" ? job.params : {}) as Record<string, unknown>;
  const results = job.results;
  const inner = results && typeof results === "object" ? (results as Record<string, unknown>)[key] : undefined;
  return {
    state: states.has(String(job.state)) ? (job.state as JobState) : "",
    done: count(progress.done),
    total: count(progress.total),
    belowFilter: count(progress.below_filter),
    current: typeof progress.current === "string" ? progress.current : "",
    traits: Array.isArray(params.traits) ? params.traits.map(String) : [],
    results: Array.isArray(results) ? results : Array.isArray(inner) ? inner : [],
    error: typeof job.error === "string" ? job.error : "",
  };
}

export const isRunning = (job: JobRecord) => job.state === "queued" || job.state === "running";

// How far the progress bar is filled, in percent; empty while the total is not known yet.
export const progressPct = (job: JobRecord) => (job.total > 0 ? Math.min(100, (job.done / job.total) * 100) : 0);

export interface FollowOptions {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  timers: Timers;
  resultsKey: string;
  periodMs: number;
  // how long after a "job" event of the followed job its extra poll runs
  eventDelayMs: number;
  onReply: (job: JobRecord) => void;
}

export class JobFollower {
  private jobId = "";
  private inFlight = false;
  private period: unknown;
  private soon: unknown;

  // Listens for the page's whole life: the page lives as long as its tab.
  constructor(private options: FollowOptions) {
    options.listen("job", (payload) => {
      const id = (payload as { job_id?: unknown } | null)?.job_id;
      if (!this.jobId || id !== this.jobId || this.soon !== undefined) return;
      this.soon = options.timers.setTimeout(() => {
        this.soon = undefined;
        void this.poll();
      }, options.eventDelayMs);
    });
  }

  get followed(): string {
    return this.jobId;
  }

  follow(jobId: string): void {
    this.stopPolling();
    this.jobId = jobId;
    this.period = this.options.timers.setInterval(() => void this.poll(), this.options.periodMs);
    void this.poll();
  }

  private stopPolling(): void {
    if (this.period !== undefined) this.options.timers.clearInterval(this.period);
    this.period = undefined;
  }

  private async poll(): Promise<void> {
    if (!this.jobId || this.inFlight) return;
    const asked = this.jobId;
    this.inFlight = true;
    let reply: unknown;
    try {
      reply = await this.options.invoke("tool_job_get", { jobId: asked });
    } catch {
      return;
    } finally {
      this.inFlight = false;
    }
    if (asked !== this.jobId) return;
    const job = readJob(reply, this.options.resultsKey);
    if (!isRunning(job)) this.stopPolling();
    this.options.onReply(job);
  }
}
