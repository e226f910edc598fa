// Scripted tool jobs for the browser tests: the scan and analysis start commands hand out job ids, the test
// sets each job's record, and every change is pushed as the "job" event as the program's registry does.
import type { CommandBody, FakeBackend } from "./fake_backend";

export class ScriptedJobs {
  private records = new Map<string, Record<string, unknown>>();
  private next = 1;
  readonly cancelled: string[] = [];

  constructor(private backend: () => FakeBackend) {}

  // The record each new job starts with.
  private startJob(kind: string): { job_id: string } {
    const id = `${kind}-${this.next++}`;
    this.records.set(id, { job_id: id, kind, state: "queued", progress: { done: 0, total: 0, current: "" }, params: {}, results: [], error: null });
    return { job_id: id };
  }

  get lastId(): string {
    return [...this.records.keys()].at(-1) ?? "";
  }

  set(id: string, change: Record<string, unknown>): void {
    this.records.set(id, { ...this.records.get(id), ...change });
    this.backend().emit("job", { job_id: id });
  }

  commands(): Record<string, CommandBody> {
    return {
      tool_scan_start: () => this.startJob("scan"),
      tool_analysis_start: ({ tickers }) => {
        if (!Array.isArray(tickers) || tickers.length === 0) throw new Error("give at least one ticker");
        return this.startJob("analysis");
      },
      tool_job_get: ({ jobId }) => {
        const record = this.records.get(String(jobId));
        if (!record) throw new Error(`no job '${String(jobId)}' (finished jobs are kept for 30 minutes)`);
        return record;
      },
      tool_job_cancel: ({ jobId }) => {
        this.cancelled.push(String(jobId));
        this.set(String(jobId), { state: "cancelled" });
        return { ok: true };
      },
    };
  }
}
