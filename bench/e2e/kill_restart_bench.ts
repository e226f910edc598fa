// The store across a hard kill: the fake exchanges stream BTCUSDT and ETHUSDT on every market at a steady
// rate, the Release `kestrune --headless` ingests them, gets SIGKILL while the trades come in, and starts
// again on the same data folder while the fakes go on sending. Reports what the store held at the kill (the
// trades it lacks by their age then: the writer keeps at most its last 500 ms unwritten, plus the trades
// still on their way) and, after the restart has caught up, whether any stored trade is doubled. It fails
// (exit code 1) when a trade is stored twice or was never sent, when a Binance trade is missing (its history
// pages by id back to the gap's start), or when another venue lacks a trade its history could still give:
// those give only their newest trades, so a trade they lack must lie in the gap itself, from the writer's
// window before the kill up to the oldest trade of that source stored after the kill.
//
//   (cd web && KESTRUNE_BUILD_DIR=build/release ./node_modules/.bin/vite-node ../bench/e2e/kill_restart_bench.ts [TOTAL_RATE])
//
// KESTRUNE_BENCH_FAKES_CPUS runs the fakes on CPUs apart, as for the ingest bench.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { FakeExchanges } from "../../web/tests/e2e-real/fake_exchanges";
import { startKestrune, type Run } from "../../web/tests/e2e-real/kestrune";
import { venueNames } from "../../web/src/transport/venues";
import { compareTrades, readStreamed, tradeKey, type TradeRow } from "../../web/tests/e2e-real/streamed_trades";
import { storedTradeCount, storedTrades } from "../../web/tests/e2e-real/trade_store";
import { FlowProbe } from "./flow_probe";
import { sentTotal } from "./sent_samples";

const symbols = ["BTCUSDT", "ETHUSDT"];
const streams = 30; // fifteen markets times two symbols
const killAfterS = 8;
const streamS = 20; // the fakes' script outlasts the kill and the restart
const writerWindowMs = 500;
const catchUpLimitMs = 90_000;

const sleep = (ms: number) => new Promise((wake) => setTimeout(wake, ms));
const load = () => loadavg().map((value) => value.toFixed(1)).join(" ");

async function watchAll(run: Run): Promise<FlowProbe[]> {
  const probes: FlowProbe[] = [];
  for (const symbol of symbols) {
    const probe = await FlowProbe.open(run.link, symbol);
    probes.push(probe);
    await probe.watch();
  }
  return probes;
}

const stored = (db: string) => symbols.flatMap((symbol) => storedTrades(db, symbol));
const streamed = (path: string) => symbols.flatMap((symbol) => readStreamed(path, symbol));

// The sent trades the store lacks, by their age at `atMs`.
function missingByAge(have: TradeRow[], sent: TradeRow[], atMs: number) {
  const held = new Map<string, number>();
  for (const row of have) held.set(tradeKey(row), (held.get(tradeKey(row)) ?? 0) + 1);
  let young = 0;
  let old = 0;
  let oldestMs = 0;
  for (const row of sent) {
    const left = held.get(tradeKey(row)) ?? 0;
    if (left > 0) {
      held.set(tradeKey(row), left - 1);
      continue;
    }
    const ageMs = atMs - row.ts;
    if (ageMs > writerWindowMs) old++;
    else young++;
    oldestMs = Math.max(oldestMs, ageMs);
  }
  return { young, old, oldestMs };
}

// One symbol's sent trades the store lacks that a venue's history could have given after the restart: any of
// Binance's, and of the others any from before the gap or after the oldest trade that source stored since the
// kill.
function lostThoughGivable(have: TradeRow[], sent: TradeRow[], killMs: number) {
  const binance = venueNames.indexOf("binance");
  const held = new Set(have.map(tradeKey));
  const firstAfterKill = new Map<number, number>();
  for (const row of have) {
    if (row.ts > killMs) firstAfterKill.set(row.src, Math.min(firstAfterKill.get(row.src) ?? Infinity, row.ts));
  }
  return sent.filter((row) => {
    if (held.has(tradeKey(row))) return false;
    if (row.src >> 1 === binance) return true;
    return row.ts < killMs - writerWindowMs || row.ts >= (firstAfterKill.get(row.src) ?? Infinity);
  });
}

const rate = Number(process.argv[2] ?? 50_000);
const perStream = Math.ceil(rate / streams);
const dir = mkdtempSync(join(tmpdir(), "kestrune-kill-bench-"));
mkdirSync(join(dir, "fakes"));
const fakes = await FakeExchanges.start(join(dir, "fakes"), {
  trades: perStream * streamS,
  rate: perStream,
  seed: 1,
  cpus: process.env.KESTRUNE_BENCH_FAKES_CPUS,
});
const dataDir = join(dir, "data");
const db = join(dataDir, "tallowmere.db");
let run = await startKestrune({ dataDir, netOverrides: fakes.netOverrides });
try {
  let probes = await watchAll(run);
  await sleep(killAfterS * 1000);
  const killMs = Date.now();
  process.kill(run.child.pid!, "SIGKILL");
  console.log(`killed: ${await run.child.exited} after ${killAfterS} s at ${rate} trades/s (load ${load()})`);
  for (const probe of probes) probe.close();
  const atKill = stored(db);
  const sentByKill = streamed(fakes.streamedPath).filter((row) => row.ts <= killMs);
  const lost = missingByAge(atKill, sentByKill, killMs);
  const doubledAtKill = compareTrades(atKill, streamed(fakes.streamedPath)).doubled;
  console.log(
    `at the kill: ${atKill.length} stored of ${sentByKill.length} sent; missing ${lost.young} at most ` +
      `${writerWindowMs} ms old, ${lost.old} older (oldest ${lost.oldestMs} ms); doubled ${doubledAtKill}`,
  );

  run = await startKestrune({ dataDir, netOverrides: fakes.netOverrides });
  probes = await watchAll(run);
  const want = perStream * streamS * streams;
  const limit = Date.now() + catchUpLimitMs;
  while (sentTotal(await fakes.stats()) < want && Date.now() < limit) await sleep(500);
  // The restart's gap fill and the writer's last batch: until the store's count holds still.
  for (let count = -1; Date.now() < limit; await sleep(2000)) {
    const now = storedTradeCount(db);
    if (now === count) break;
    count = now;
  }
  const after = compareTrades(stored(db), streamed(fakes.streamedPath));
  for (const probe of probes) probe.close();
  const given = symbols.flatMap((symbol) =>
    lostThoughGivable(storedTrades(db, symbol), readStreamed(fakes.streamedPath, symbol), killMs),
  );
  console.log(
    `after the restart: missing ${after.missing} (${given.length} a venue's history could give), extra ` +
      `${after.extra}, doubled ${after.doubled}` +
      (after.examples.length > 0 ? ` (e.g. ${after.examples.join(", ")})` : "") + ` (load ${load()})`,
  );
  const examples = given.slice(0, 3).map(tradeKey).join(", ");
  const faults = [
    ...(given.length > 0 ? [`${given.length} trades lost that a venue's history gives (e.g. ${examples})`] : []),
    ...(after.extra > 0 ? [`${after.extra} stored trades never sent`] : []),
    ...(after.doubled > 0 || doubledAtKill > 0
      ? [`trades stored twice: ${after.doubled} (${doubledAtKill} at the kill)`]
      : []),
  ];
  if (faults.length > 0) {
    console.error(`FAIL: ${faults.join("; ")}`);
    process.exitCode = 1;
  }
} finally {
  await run.child.stop();
  await fakes.child.stop();
  rmSync(dir, { recursive: true, force: true });
}
