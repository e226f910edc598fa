// The whole main road at rising rates: the fake exchanges stream BTCUSDT and ETHUSDT on every market at a
// steady rate, the Release `kestrune --headless` ingests them on a fresh data folder, and two remote-link
// clients view one symbol each. Each step reports the rate the fakes sent and the program took (from the
// "flow" events' counts), whether every sent trade was stored in "tallowmere.db", the "flow" period, the
// latency from a fake's send (the trade's own time stamp) to the trade's row in "flow", and the program's
// peak memory, and the CPU the program and the fakes spent per trade sent. A first step measures the fakes'
// stream alone, into a client that reads and drops the bytes: a step asking more than half that rate is
// marked bound by the fakes. Each step is followed by the bare pipeline's at the same rate (bare_pipeline.ts:
// Binance's streams alone, into Beast, simdjson and SQLite), whose CPU a trade is the limit the program's is
// read against, printed beside it with their ratio.
//
//   (cd web && KESTRUNE_BUILD_DIR=build/release ./node_modules/.bin/vite-node ../bench/e2e/ingest_bench.ts [TOTAL_RATE...])
//
// KESTRUNE_BUILD_DIR names the build tree (scripts/bench: build/release). KESTRUNE_BENCH_FAKES_CPUS (as
// `taskset -c` takes them, e.g. 8-14) runs the fakes on CPUs apart from the program's, which runs where the
// bench runs (`taskset -c 0-7 …`); unset, the fakes share them. The drain of the fakes alone runs where the
// bench runs too, so on two CPUs it measures the drain more than the fakes. The steps stop at the first that
// does not hold. A "flow" event counts at most 50000 trades of a symbol, so the rate read from it tops out at 400k
// trades/s for the two symbols. KESTRUNE_BENCH_STEP_S holds each rate that many seconds instead of 10 (600 for
// the memory of ten minutes' streaming); each step also reports the trades the store's writer dropped.
import { execFileSync } from "node:child_process";
import { createReadStream, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { FakeExchanges } from "../../web/tests/e2e-real/fake_exchanges";
import { startKestrune } from "../../web/tests/e2e-real/kestrune";
import { sourceOf } from "../../web/tests/e2e-real/streamed_trades";
import { storedTradeCount } from "../../web/tests/e2e-real/trade_store";
import { type BareStep, runBareStep } from "./bare_pipeline";
import { drainFakes, drainedStreams } from "./fake_drain";
import { FlowProbe, type FlowEvent } from "./flow_probe";
import { cpuSeconds, percentile, type Sample, type SentByStream, sentTotal, steadyWindow } from "./sent_samples";
import { type PerfCounts, PerfStat, switchesBetween, threadSwitches } from "./thread_wakes";

const symbols = ["BTCUSDT", "ETHUSDT"];
// Fifteen markets (eight venues' perps, seven spots) times two symbols.
const streams = 30;
const stepSeconds = Number(process.env.KESTRUNE_BENCH_STEP_S ?? 10);
const defaultRates = [25_000, 50_000, 100_000, 200_000, 300_000, 400_000];
const flowPeriodMs = 250;
// A step holds when the program took what was sent, stored all of it, kept "flow" within this of its
// period and the latency within the target.
const periodSlackMs = 50;
const latencyTargetMs = 300;
const tookShare = 0.95;
const drainLimitMs = 60_000;
const fakesCpus = process.env.KESTRUNE_BENCH_FAKES_CPUS;

interface Step {
  rate: number;
  sentPerS: number;
  tookPerS: number;
  stored: number;
  want: number; // the distinct trades sent
  short: string[]; // "venue/market/symbol stored of sent" where the store holds fewer than were sent
  storeLagS: number;
  periodMedianMs: number;
  periodP99Ms: number;
  periodMaxMs: number;
  latencyMedianMs: number;
  latencyP99Ms: number;
  peakRssMb: number;
  cpuPerS: number; // the program's CPU seconds per second while the fakes sent
  fakesCpuPerS: number; // the fakes' own meanwhile
  switches: [string, number][]; // the program's context switches while the fakes sent, by thread name
  perf?: PerfCounts; // the same stretch as perf counts it
  sent: number; // trades sent in that stretch
  writerDropped: unknown; // the health report's "writer_dropped" once the store was read
  load: string;
}

const sleep = (ms: number) => new Promise((wake) => setTimeout(wake, ms));
const load = () => loadavg().map((value) => value.toFixed(1)).join(" ");

// MEXC frames carry no trade id, so two of its trades alike in time, price, size and side are one trade to
// the program: how many of the sent trades repeat one before them, by "venue/market/symbol".
async function idlessRepeats(streamedPath: string): Promise<Map<string, number>> {
  const seen = new Set<string>();
  const repeats = new Map<string, number>();
  for await (const line of createInterface({ input: createReadStream(streamedPath) })) {
    if (!line.startsWith('{"venue":"mexc"')) continue;
    const trade = JSON.parse(line) as { venue: string; market: string; symbol: string; price: number; qty: number; is_buyer_maker: boolean; time_ms: number };
    const stream = `${trade.venue}/${trade.market}/${trade.symbol}`;
    const key = `${stream} ${trade.time_ms} ${trade.price} ${trade.qty} ${trade.is_buyer_maker}`;
    if (seen.has(key)) repeats.set(stream, (repeats.get(stream) ?? 0) + 1);
    seen.add(key);
  }
  return repeats;
}

// The streams whose stored trades fall short of what the fakes sent, less the repeats of id-less venues.
function shortStreams(dbPath: string, sent: SentByStream, repeats: Map<string, number>): string[] {
  const text = execFileSync("sqlite3", ["-readonly", "-separator", " ", dbPath, "SELECT src, sym, count(*) FROM trades GROUP BY src, sym"], {
    encoding: "utf8",
    timeout: 20_000,
  });
  const stored = new Map(text.trim().split("\n").map((line) => {
    const [src, sym, count] = line.split(" ");
    return [`${src} ${sym}`, Number(count)] as const;
  }));
  const short: string[] = [];
  for (const [venue, markets] of Object.entries(sent)) {
    for (const [market, bySymbol] of Object.entries(markets)) {
      for (const [symbol, count] of Object.entries(bySymbol)) {
        const kept = stored.get(`${sourceOf(venue, market)} ${symbol}`) ?? 0;
        const distinct = count - (repeats.get(`${venue}/${market}/${symbol}`) ?? 0);
        if (kept !== distinct) short.push(`${venue}/${market}/${symbol} ${kept} of ${distinct}`);
      }
    }
  }
  return short;
}

function peakRssMb(pid: number | undefined): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const match = status.match(/^VmHWM:\s+(\d+) kB$/m);
  if (!match) throw new Error(`/proc/${pid}/status has no VmHWM`);
  return Number(match[1]) / 1024;
}

function inWindow(events: FlowEvent[], from: number, to: number): FlowEvent[] {
  return events.filter((event) => event.receivedMs >= from && event.receivedMs <= to);
}

async function runStep(rate: number): Promise<Step> {
  const perStream = Math.ceil(rate / streams);
  const trades = perStream * stepSeconds;
  const want = trades * streams;
  const dir = mkdtempSync(join(tmpdir(), "kestrune-ingest-bench-"));
  mkdirSync(join(dir, "fakes"));
  const fakes = await FakeExchanges.start(join(dir, "fakes"), { trades, rate: perStream, seed: 1, cpus: fakesCpus });
  const run = await startKestrune({ dataDir: join(dir, "data"), netOverrides: fakes.netOverrides });
  const probes: FlowProbe[] = [];
  try {
    for (const symbol of symbols) {
      const probe = await FlowProbe.open(run.link, symbol);
      probes.push(probe);
      await probe.watch();
    }
    const cpuAtStart = cpuSeconds(run.child.pid);
    const switchesAtStart = threadSwitches(run.child.pid);
    const perf = PerfStat.start(run.child.pid);
    const samples: Sample[] = [];
    const sendLimit = Date.now() + stepSeconds * 3_000 + 30_000;
    for (;;) {
      const sent = sentTotal(await fakes.stats());
      samples.push({ atMs: Date.now(), sent, fakesCpuS: cpuSeconds(fakes.child.pid) });
      if (sent >= want) break;
      if (Date.now() > sendLimit) throw new Error(`the fakes sent ${sent} of ${want} trades in time`);
      await sleep(200);
    }
    const doneMs = Date.now();
    const perfCounts = await perf?.stop();
    const switches = switchesBetween(switchesAtStart, threadSwitches(run.child.pid));
    const sendingS = (doneMs - samples[0].atMs) / 1000;
    const cpuPerS = (cpuSeconds(run.child.pid) - cpuAtStart) / sendingS;
    const fakesCpuPerS = (cpuSeconds(fakes.child.pid) - samples[0].fakesCpuS) / sendingS;
    const dbPath = join(dir, "data", "tallowmere.db");
    // The fakes' file of sent trades is read for the id-less venues' repeats while the store is watched: after
    // a long step that read takes tens of seconds, which the store's lag must not include.
    let repeats: Map<string, number> | undefined;
    const reading = idlessRepeats(fakes.streamedPath).then((found) => (repeats = found));
    let stored = storedTradeCount(dbPath);
    let storedAtMs = Date.now();
    const distinctOf = (found: Map<string, number>) => want - [...found.values()].reduce((sum, count) => sum + count, 0);
    while ((repeats === undefined || stored < distinctOf(repeats)) && Date.now() - doneMs < drainLimitMs) {
      await sleep(250);
      const now = storedTradeCount(dbPath);
      if (now !== stored) storedAtMs = Date.now();
      stored = now;
    }
    const found = await reading;
    const distinct = distinctOf(found);
    const storeLagS = ((stored >= distinct ? storedAtMs : Date.now()) - doneMs) / 1000;
    const writerDropped = ((await probes[0].command("health", {})) as { writer_dropped?: unknown }).writer_dropped;
    const short = stored === distinct ? [] : shortStreams(dbPath, (await fakes.stats() as { trades: SentByStream }).trades, found);
    const [from, to] = steadyWindow(samples, want);
    const seconds = (to.atMs - from.atMs) / 1000;
    const periods: number[] = [];
    const latencies: number[] = [];
    let took = 0;
    for (const probe of probes) {
      const events = inWindow(probe.events, from.atMs, to.atMs);
      for (let index = 1; index < events.length; ++index) periods.push(events[index].receivedMs - events[index - 1].receivedMs);
      for (const event of events) {
        took += event.n;
        for (const sentMs of event.tradeTimesMs) latencies.push(event.receivedMs - sentMs);
      }
    }
    return {
      rate,
      sentPerS: (to.sent - from.sent) / seconds,
      tookPerS: took / seconds,
      stored,
      want: distinct,
      short,
      storeLagS,
      periodMedianMs: percentile(periods, 0.5),
      periodP99Ms: percentile(periods, 0.99),
      periodMaxMs: Math.max(...periods),
      latencyMedianMs: percentile(latencies, 0.5),
      latencyP99Ms: percentile(latencies, 0.99),
      peakRssMb: peakRssMb(run.child.pid),
      cpuPerS,
      fakesCpuPerS,
      switches,
      perf: perfCounts,
      sent: samples[samples.length - 1].sent - samples[0].sent,
      writerDropped,
      load: load(),
    };
  } finally {
    for (const probe of probes) probe.close();
    await run.child.stop();
    await fakes.child.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const held = (step: Step) =>
  step.stored === step.want &&
  step.tookPerS >= step.sentPerS * tookShare &&
  step.periodP99Ms <= flowPeriodMs + periodSlackMs &&
  step.latencyP99Ms <= latencyTargetMs;

interface Alone {
  rate: number;
  fakesCpuPerS: number;
  drainCpuPerS: number; // the bench's own, the drain's client in it
}

async function fakeAloneRate(): Promise<Alone> {
  const trades = 100_000;
  const want = trades * drainedStreams;
  const dir = mkdtempSync(join(tmpdir(), "kestrune-fake-drain-"));
  // Far above what a stream can reach: the fakes send as fast as they and the loopback can.
  const fakes = await FakeExchanges.start(dir, { trades, rate: 100_000_000, seed: 1, cpus: fakesCpus });
  const drain = await drainFakes(fakes.netOverrides);
  try {
    const samples: Sample[] = [];
    const drainCpu: number[] = [];
    const limit = Date.now() + 120_000;
    for (;;) {
      const sent = sentTotal(await fakes.stats());
      samples.push({ atMs: Date.now(), sent, fakesCpuS: cpuSeconds(fakes.child.pid) });
      const used = process.cpuUsage();
      drainCpu.push((used.user + used.system) / 1e6);
      if (sent >= want) break;
      if (Date.now() > limit) throw new Error(`the fakes sent ${sent} of ${want} trades into the drain in time`);
      await sleep(100);
    }
    // From the subscriptions to every stream's last trade: the rate at which the fakes give every stream its
    // share, as a step asks them to, however much sooner the streams of cheaper frames are done.
    const [from, to] = [samples[0], samples[samples.length - 1]];
    const seconds = (to.atMs - from.atMs) / 1000;
    return {
      rate: (to.sent - from.sent) / seconds,
      fakesCpuPerS: (to.fakesCpuS - from.fakesCpuS) / seconds,
      drainCpuPerS: (drainCpu[drainCpu.length - 1] - drainCpu[0]) / seconds,
    };
  } finally {
    await Promise.all(drain.map((worker) => worker.terminate()));
    await fakes.child.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const rates = process.argv.slice(2).map(Number).filter((rate) => rate > 0);
const alone = await fakeAloneRate();
console.log(
  `fake stream alone: ${Math.round(alone.rate)} trades/s over ${drainedStreams} streams, fakes' CPU ` +
    `${alone.fakesCpuPerS.toFixed(2)} s/s on CPUs ${fakesCpus ?? "shared with the program"}, the drain's ` +
    `${alone.drainCpuPerS.toFixed(2)} s/s (load ${load()})`,
);
const fixed = (value: number) => (Number.isFinite(value) ? value.toFixed(0) : "-");
const perTradeUs = (cpuPerS: number, perS: number) => ((cpuPerS / perS) * 1e6).toFixed(1);
console.log(
  "offered/s  sent/s  took/s  stored  lag_s  flow_med/p99/max_ms  lat_med/p99_ms  peak_rss_mb  cpu  cpu_us/trade  " +
    "fakes_cpu  fakes_us/trade  held  load",
);
// The rate sent counts as well as what was stored of it: a reader that falls behind slows the fakes, and they
// send each connection from one thread, so Binance's two carry the whole rate only up to about 100k trades/s.
const bareHeld = (bare: BareStep, rate: number) =>
  bare.stored === bare.want &&
  bare.sentPerS >= rate * tookShare &&
  bare.storedPerS >= bare.sentPerS * tookShare &&
  bare.lagP99Ms <= latencyTargetMs;
let best = 0;
let bareBest = 0;
for (const rate of rates.length > 0 ? rates : defaultRates) {
  const step = await runStep(rate);
  const bare = await runBareStep(rate, stepSeconds, fakesCpus);
  console.log(
    [
      rate,
      fixed(step.sentPerS),
      fixed(step.tookPerS),
      step.stored === step.want ? "all" : `${step.stored}/${step.want}`,
      step.storeLagS.toFixed(1),
      `${fixed(step.periodMedianMs)}/${fixed(step.periodP99Ms)}/${fixed(step.periodMaxMs)}`,
      `${fixed(step.latencyMedianMs)}/${fixed(step.latencyP99Ms)}`,
      step.peakRssMb.toFixed(0),
      step.cpuPerS.toFixed(2),
      perTradeUs(step.cpuPerS, step.sentPerS),
      step.fakesCpuPerS.toFixed(2),
      perTradeUs(step.fakesCpuPerS, step.sentPerS),
      held(step) ? "yes" : "no",
      step.load,
    ].join("  "),
  );
  for (const line of step.short) console.log(`  stored short: ${line}`);
  console.log(`  writer_dropped ${JSON.stringify(step.writerDropped)}`);
  const perTrade = (count: number) => (count / step.sent).toFixed(3);
  const switchesTotal = step.switches.reduce((sum, [, count]) => sum + count, 0);
  const byThread = step.switches
    .filter(([, count]) => count > 0)
    .slice(0, 8)
    .map(([name, count]) => `${name} ${perTrade(count)}`);
  const perf = step.perf
    ? `; perf: futex/trade ${perTrade(step.perf.futexCalls)}, switches/trade ${perTrade(step.perf.contextSwitches)}, ` +
      `migrations/trade ${perTrade(step.perf.cpuMigrations)}`
    : "";
  console.log(`  switches/trade ${perTrade(switchesTotal)} (${byThread.join(", ")})${perf}`);
  const programUs = (step.cpuPerS / step.sentPerS) * 1e6;
  const bareUs = (bare.cpuPerS / bare.sentPerS) * 1e6;
  console.log(
    `  bare pipeline: sent/s ${fixed(bare.sentPerS)}, stored/s ${fixed(bare.storedPerS)}, stored ` +
      `${bare.stored === bare.want ? "all" : `${bare.stored}/${bare.want}`}, lag_s ${bare.storeLagS.toFixed(1)}, ` +
      `commit lag p99 ${fixed(bare.lagP99Ms)} ms, cpu ${bare.cpuPerS.toFixed(2)}, cpu_us/trade ${bareUs.toFixed(1)}, ` +
      `held ${bareHeld(bare, rate) ? "yes" : "no"}; program/bare cpu_us/trade ${(programUs / bareUs).toFixed(2)}x (load ${load()})`,
  );
  if (bareHeld(bare, rate)) bareBest = Math.max(bareBest, bare.storedPerS);
  // The fakes must not be what limits the step: they reach at least twice its rate alone.
  if (rate * 2 > alone.rate) console.log(`  bound by the fakes: they reach ${(alone.rate / rate).toFixed(1)}x this rate alone`);
  if (!held(step)) break;
  best = Math.max(best, step.tookPerS);
}
console.log(
  `highest sustained ingest: ${Math.round(best)} trades/s, the bare pipeline's at the same steps ${Math.round(bareBest)} ` +
    `(fake stream alone ${Math.round(alone.rate)} trades/s)`,
);
