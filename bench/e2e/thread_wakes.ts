// How often a process's threads give up or lose their CPU while the fakes send: context switches of each
// thread from /proc, summed by thread name, and, when perf is at hand, the futex calls and switches perf
// counts over the same stretch. A cost per wake, not per trade, shows as switches a trade that fall as the
// rate rises.
import { type ChildProcess, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

export type Switches = Map<string, number>; // by thread name

// Voluntary and involuntary switches of every thread now, by thread name.
export function threadSwitches(pid: number | undefined): Switches {
  const byName: Switches = new Map();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let status: string;
    let name: string;
    try {
      status = readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
      name = readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim();
    } catch {
      continue; // the thread ended meanwhile
    }
    const count = (key: string) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+)$`, "m"))?.[1] ?? 0);
    byName.set(name, (byName.get(name) ?? 0) + count("voluntary_ctxt_switches") + count("nonvoluntary_ctxt_switches"));
  }
  return byName;
}

// What each thread name added from `before` to `after`, largest first; threads that ended meanwhile are lost.
export function switchesBetween(before: Switches, after: Switches): [string, number][] {
  return [...after]
    .map(([name, count]) => [name, count - (before.get(name) ?? 0)] as [string, number])
    .sort((a, b) => b[1] - a[1]);
}

export interface PerfCounts {
  futexCalls: number;
  contextSwitches: number;
  cpuMigrations: number;
}

// perf stat attached to `pid` until stop(); none when perf is missing or may not attach.
export class PerfStat {
  private constructor(private readonly child: ChildProcess, private readonly output: Promise<string>) {}

  static start(pid: number | undefined): PerfStat | undefined {
    if (process.env.KESTRUNE_BENCH_PERF === "0") return undefined;
    const events = "syscalls:sys_enter_futex,context-switches,cpu-migrations";
    const child = spawn("perf", ["stat", "-x", ",", "-e", events, "-p", String(pid)], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    let text = "";
    child.stderr?.on("data", (chunk: Buffer) => (text += chunk.toString()));
    const output = new Promise<string>((done) => {
      child.on("close", () => done(text));
      child.on("error", () => done(""));
    });
    return new PerfStat(child, output);
  }

  async stop(): Promise<PerfCounts | undefined> {
    this.child.kill("SIGINT");
    const text = await this.output;
    const line = (event: string) => text.split("\n").find((row) => row.split(",")[2] === event);
    const count = (event: string) => Number(line(event)?.split(",")[0]);
    const counts = {
      futexCalls: count("syscalls:sys_enter_futex"),
      contextSwitches: count("context-switches"),
      cpuMigrations: count("cpu-migrations"),
    };
    return Number.isFinite(counts.futexCalls) ? counts : undefined;
  }
}
