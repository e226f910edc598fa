import { describe, expect, it } from "vitest";
import type { Invoke } from "../transport/api";
import { JobFollower, readJob, type JobRecord, type Timers } from "./job_follow";

// A clock that only moves when told, holding every timer the follower arms.
class ManualTimers implements Timers {
  now = 0;
  private next = 1;
  private pending = new Map<number, { at: number; fn: () => void; every?: number }>();
  setTimeout(fn: () => void, ms: number) {
    const id = this.next++;
    this.pending.set(id, { at: this.now + ms, fn });
    return id;
  }
  setInterval(fn: () => void, ms: number) {
    const id = this.next++;
    this.pending.set(id, { at: this.now + ms, fn, every: ms });
    return id;
  }
  clearTimeout(id: unknown) {
    this.pending.delete(id as number);
  }
  clearInterval(id: unknown) {
    this.pending.delete(id as number);
  }
  get armed() {
    return this.pending.size;
  }
  advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.pending.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, timer] = due;
      this.now = timer.at;
      if (timer.every) timer.at += timer.every;
      else this.pending.delete(id);
      timer.fn();
    }
    this.now = end;
  }
}

// Each tool_job_get waits until the test answers it.
function scriptedBackend() {
  const asked: Array<{ jobId: string; answer: (reply: unknown) => void; refuse: (error: string) => void }> = [];
  const invoke = ((cmd: string, args: { jobId: string }) => {
    expect(cmd).toBe("tool_job_get");
    return new Promise((resolve, reject) => asked.push({ jobId: args.jobId, answer: resolve, refuse: (error) => reject(new Error(error)) }));
  }) as unknown as Invoke;
  return { asked, invoke };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp(eventDelayMs = 250) {
  const timers = new ManualTimers();
  const backend = scriptedBackend();
  const handlers: Array<(payload: unknown) => void> = [];
  const replies: JobRecord[] = [];
  const follower = new JobFollower({
    invoke: backend.invoke,
    listen: (event, handler) => {
      expect(event).toBe("job");
      handlers.push(handler);
    },
    timers, resultsKey: "scan", periodMs: 1500, eventDelayMs,
    onReply: (job) => replies.push(job),
  });
  const emit = (payload: unknown) => handlers.forEach((handler) => handler(payload));
  return { timers, backend, follower, replies, emit, handlers };
}

describe("reading a job record", () => {
  it.each([
    ["an array of results", { state: "running", results: [1, 2] }, [1, 2]],
    ["the scan's object of results", { state: "done", results: { scan: [3] } }, [3]],
    ["another page's object", { state: "done", results: { analysis: [3] } }, []],
    ["a text", { state: "done", results: "rows" }, []],
    ["no record at all", null, []],
  ])("%s", (_case, raw, results) => expect(readJob(raw, "scan").results).toEqual(results));

  it("keeps only known states and whole non-negative counts", () => {
    expect(readJob({ state: "exploded", progress: { done: -3, total: "9", current: 7 }, error: { text: "x" } }, "scan")).toEqual({
      state: "", done: 0, total: 0, belowFilter: 0, current: "", traits: [], results: [], error: "",
    });
    expect(readJob({ state: "cancelled", progress: { done: 4, total: 10, below_filter: 3, current: "sol" }, params: { traits: ["funding"] }, error: "stopped" }, "scan")).toEqual({
      state: "cancelled", done: 4, total: 10, belowFilter: 3, current: "sol", traits: ["funding"], results: [], error: "stopped",
    });
  });
});

describe("following a job", () => {
  it("polls at once, then every period while the job runs, and stops when it ends", async () => {
    const { timers, backend, follower, replies } = setUp();
    follower.follow("j1");
    expect(backend.asked.map((call) => call.jobId)).toEqual(["j1"]);
    backend.asked[0]!.answer({ state: "running" });
    await settle();
    timers.advance(1499);
    expect(backend.asked).toHaveLength(1);
    timers.advance(1);
    expect(backend.asked).toHaveLength(2);
    backend.asked[1]!.answer({ state: "done" });
    await settle();
    expect(replies.map((job) => job.state)).toEqual(["running", "done"]);
    expect(timers.armed).toBe(0);
    timers.advance(10_000);
    expect(backend.asked).toHaveLength(2);
  });

  it("keeps one poll in flight: a period passing meanwhile asks nothing more", async () => {
    const { timers, backend, follower } = setUp();
    follower.follow("j1");
    timers.advance(4500);
    expect(backend.asked).toHaveLength(1);
    backend.asked[0]!.answer({ state: "running" });
    await settle();
    timers.advance(1500);
    expect(backend.asked).toHaveLength(2);
  });

  it("drops a reply for a job that is no longer followed", async () => {
    const { timers, backend, follower, replies } = setUp();
    follower.follow("old");
    follower.follow("new");
    backend.asked[0]!.answer({ state: "done", results: [{ symbol: "OLDUSDT" }] });
    await settle();
    expect(replies).toEqual([]);
    timers.advance(1500);
    expect(backend.asked.map((call) => call.jobId)).toEqual(["old", "new"]);
    backend.asked[1]!.answer({ state: "running" });
    await settle();
    expect(replies.map((job) => job.state)).toEqual(["running"]);
  });

  it("ends a failed poll silently and tries again at the next period", async () => {
    const { timers, backend, follower, replies } = setUp();
    follower.follow("j1");
    backend.asked[0]!.refuse("no job 'j1' (finished jobs are kept for 30 minutes)");
    await settle();
    expect(replies).toEqual([]);
    timers.advance(1500);
    expect(backend.asked).toHaveLength(2);
  });
});

describe("the job event", () => {
  it.each([
    ["the scanner", 250],
    ["the analysis page", 100],
  ])("for %s schedules one poll %i ms after the first event of the followed job", async (_page, delay) => {
    const { timers, backend, follower, emit } = setUp(delay);
    follower.follow("j1");
    backend.asked[0]!.answer({ state: "running" });
    await settle();
    emit({ job_id: "j1" });
    emit({ job_id: "j1" });
    emit({ job_id: "other" });
    timers.advance(delay - 1);
    expect(backend.asked).toHaveLength(1);
    timers.advance(1);
    expect(backend.asked).toHaveLength(2);
    timers.advance(delay);
    expect(backend.asked).toHaveLength(2);
  });

  it("is ignored before any job is followed and for payloads of another shape", () => {
    const { timers, backend, follower, emit, handlers } = setUp();
    emit({ job_id: "" });
    emit(null);
    emit("j1");
    timers.advance(2000);
    expect(backend.asked).toEqual([]);
    expect(follower.followed).toBe("");
    expect(handlers).toHaveLength(1);
  });
});
