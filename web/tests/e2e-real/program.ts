// The real program and its helpers as child processes: started from the build tree, read line by line on
// standard output, stopped with SIGTERM (SIGKILL after a grace period) and never left behind.
import { spawn, type ChildProcess } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, readFileSync } from "node:fs";
import { isAbsolute, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { webDir } from "../e2e/browser";

// The build tree scripts/test made; KESTRUNE_BUILD_DIR names another (absolute or from the repository root).
export function buildDir(): string {
  const named = process.env.KESTRUNE_BUILD_DIR ?? "build/test";
  return isAbsolute(named) ? named : resolve(webDir, "..", named);
}

export function builtFile(relative: string): string {
  const path = join(buildDir(), relative);
  if (!existsSync(path)) throw new Error(`${path} is missing: build the tree first (scripts/build) or set KESTRUNE_BUILD_DIR`);
  return path;
}

export const logDir = join(webDir, "test-results", "e2e-real");

const live = new Set<ChildProcess>();
// A test run that ends early (a failed hook, an interrupt) still takes its children with it.
process.on("exit", () => {
  for (const child of live) child.kill("SIGKILL");
});

const graceMs = 15_000;

export class Child {
  private lines: string[] = [];
  private waiters: Array<() => void> = [];
  private exitCode: number | string | null = null;
  readonly exited: Promise<number | string>;

  private constructor(
    readonly name: string,
    private child: ChildProcess,
    readonly logPath: string,
  ) {
    live.add(child);
    this.exited = new Promise((resolveExit) => {
      child.on("exit", (code, signal) => {
        live.delete(child);
        this.exitCode = code ?? signal ?? "unknown";
        resolveExit(this.exitCode);
        this.wake();
      });
    });
    createInterface({ input: child.stdout! }).on("line", (line) => {
      this.lines.push(line);
      this.wake();
    });
  }

  // Standard error goes to a log file in `logFolder`, named after the child, for a failure's reader; each
  // test file's own folder, so files that run side by side keep their logs apart.
  static start(name: string, file: string, args: string[], env: Record<string, string>, logFolder: string): Child {
    mkdirSync(logFolder, { recursive: true });
    const logPath = join(logFolder, `${name}.stderr.log`);
    const log = createWriteStream(logPath);
    const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    child.stderr!.pipe(log);
    return new Child(name, child, logPath);
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  get running(): boolean {
    return this.exitCode === null;
  }

  // The first line of standard output that matches, waiting up to `limitMs`; fails with the log's tail.
  async line(pattern: RegExp, limitMs: number): Promise<RegExpMatchArray> {
    const deadline = Date.now() + limitMs;
    for (;;) {
      for (const line of this.lines) {
        const match = line.match(pattern);
        if (match) return match;
      }
      if (!this.running) throw new Error(`${this.name} exited (${this.exitCode}) before printing ${pattern}\n${this.logTail()}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`${this.name} printed no ${pattern} within ${limitMs} ms\n${this.logTail()}`);
      await new Promise<void>((wake) => {
        const timer = setTimeout(wake, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          wake();
        });
      });
    }
  }

  // SIGTERM, then SIGKILL when it has not ended within the grace period; resolves with how it ended.
  async stop(): Promise<number | string> {
    if (!this.running) return this.exited;
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), graceMs);
    const ended = await this.exited;
    clearTimeout(timer);
    return ended;
  }

  // The same, timed: how it ended and how long after the signal.
  async stopTimed(): Promise<{ ended: number | string; ms: number }> {
    const sent = Date.now();
    const ended = await this.stop();
    return { ended, ms: Date.now() - sent };
  }

  logTail(lines = 40): string {
    try {
      return readFileSync(this.logPath, "utf8").split("\n").slice(-lines).join("\n");
    } catch {
      return "(no log)";
    }
  }

  private wake(): void {
    for (const waiter of this.waiters.splice(0)) waiter();
  }
}
