// The anchor of the ingest bench: `kestrune_bare_pipeline` (bare_pipeline.cpp; Beast, simdjson and SQLite
// alone) on Binance's four trade streams from the same fakes, offered a step's whole rate across them. It
// reports the rate it stored, whether it stored every trade sent, the wait from a trade's time stamp to its
// commit and the CPU it spent a trade, the figures the program's are read against. The fakes send each
// connection from one thread, so the two connections carry a step's rate only up to about 100k trades/s.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { FakeExchanges } from "../../web/tests/e2e-real/fake_exchanges";
import { builtFile } from "../../web/tests/e2e-real/program";
import { cpuSeconds, percentile, type Sample, sentTotal, steadyWindow } from "./sent_samples";

// fstream and stream, BTCUSDT and ETHUSDT on each.
const bareStreams = 4;
const readyLimitMs = 30_000;
const drainLimitMs = 60_000;
const stopLimitMs = 10_000;

export interface BareStep {
  sentPerS: number;
  storedPerS: number;
  stored: number;
  want: number;
  storeLagS: number;
  lagP99Ms: number; // over the 250 ms reports' longest waits in the steady window
  cpuPerS: number;
  sent: number; // trades sent while the CPU was counted
}

interface Report {
  atMs: number;
  stored: number;
  lagMs: number;
}

const sleep = (ms: number) => new Promise((wake) => setTimeout(wake, ms));

class BareRun {
  readonly reports: Report[] = [];
  private readonly exited: Promise<void>;
  private ready = false;
  private errorText = "";

  constructor(private readonly child: ChildProcess) {
    this.exited = new Promise((done) => child.once("exit", () => done()));
    child.stderr!.on("data", (chunk: Buffer) => (this.errorText = (this.errorText + chunk.toString()).slice(-4000)));
    createInterface({ input: child.stdout! }).on("line", (line) => {
      if (line === "ready") this.ready = true;
      const match = line.match(/^stored (\d+) lag_ms (-?\d+)$/);
      if (match) this.reports.push({ atMs: Date.now(), stored: Number(match[1]), lagMs: Number(match[2]) });
    });
  }

  // Its standard error so far, for a failure's reader.
  get errors(): string {
    return this.errorText;
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  get stored(): number {
    return this.reports.at(-1)?.stored ?? 0;
  }

  async waitReady(): Promise<void> {
    const limit = Date.now() + readyLimitMs;
    while (!this.ready) {
      if (this.child.exitCode !== null) throw new Error(`kestrune_bare_pipeline exited (${this.child.exitCode}) before "ready"`);
      if (Date.now() > limit) throw new Error(`kestrune_bare_pipeline was not ready within ${readyLimitMs} ms`);
      await sleep(50);
    }
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), stopLimitMs);
    await this.exited;
    clearTimeout(timer);
  }
}

export async function runBareStep(rate: number, stepSeconds: number, fakesCpus: string | undefined): Promise<BareStep> {
  const perStream = Math.ceil(rate / bareStreams);
  const trades = perStream * stepSeconds;
  const want = trades * bareStreams;
  const dir = mkdtempSync(join(tmpdir(), "kestrune-bare-bench-"));
  mkdirSync(join(dir, "fakes"));
  const fakes = await FakeExchanges.start(join(dir, "fakes"), { trades, rate: perStream, seed: 1, cpus: fakesCpus });
  const child = spawn(builtFile("bench/kestrune_bare_pipeline"), [join(dir, "bare.db")], {
    env: { ...process.env, KESTRUNE_NET_OVERRIDES: fakes.netOverrides },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const run = new BareRun(child);
  try {
    await run.waitReady();
    const cpuAtStart = cpuSeconds(run.pid);
    const samples: Sample[] = [];
    const sendLimit = Date.now() + stepSeconds * 3_000 + 30_000;
    for (;;) {
      const sent = sentTotal(await fakes.stats());
      samples.push({ atMs: Date.now(), sent, fakesCpuS: 0 });
      if (sent >= want) break;
      if (Date.now() > sendLimit) throw new Error(`the fakes sent ${sent} of ${want} trades to the bare pipeline in time`);
      await sleep(200);
    }
    const doneMs = Date.now();
    const sendingS = (doneMs - samples[0].atMs) / 1000;
    const cpuPerS = (cpuSeconds(run.pid) - cpuAtStart) / sendingS;
    while (run.stored < want && Date.now() - doneMs < drainLimitMs) await sleep(100);
    const storeLagS = (Date.now() - doneMs) / 1000;
    const [from, to] = steadyWindow(samples, want);
    const inWindow = run.reports.filter((report) => report.atMs >= from.atMs && report.atMs <= to.atMs);
    const seconds = (to.atMs - from.atMs) / 1000;
    const [first, last] = [inWindow[0], inWindow[inWindow.length - 1]];
    const storedPerS = inWindow.length < 2 ? NaN : (last.stored - first.stored) / ((last.atMs - first.atMs) / 1000);
    return {
      sentPerS: (to.sent - from.sent) / seconds,
      storedPerS,
      stored: run.stored,
      want,
      storeLagS,
      lagP99Ms: percentile(inWindow.map((report) => report.lagMs), 0.99),
      cpuPerS,
      sent: samples[samples.length - 1].sent - samples[0].sent,
    };
  } catch (error) {
    throw new Error(`${String(error)}\nkestrune_bare_pipeline's standard error:\n${run.errors}`);
  } finally {
    await run.stop();
    await fakes.child.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
