#!/usr/bin/env node
// exit_soak [RUNS]: starts and stops the program RUNS times (default 200) against the fake exchanges, each on a
// fresh data folder, and checks every stop. Half the runs are headless and end by SIGTERM (during start-up,
// while streaming, or while a command runs); half show the window under Xvfb and end by closing it (during
// start-up or while streaming). Each must end within 5 s with code 0 and no sanitizer report, its store must
// open whole, and every trade the fakes sent it up to 2 s before the stop must be stored. Not run by CI: 200
// runs take about half an hour. Uses the build in KESTRUNE_BUILD_DIR (default build/test), Xvfb, sqlite3 and
// Debian's python3-xlib (installed when missing). KESTRUNE_SOAK_DISPLAY (default :97) names its Xvfb display, so
// soaks can run side by side.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const named = process.env.KESTRUNE_BUILD_DIR ?? "build/test";
const build = isAbsolute(named) ? named : join(root, named);
const WebSocket = createRequire(join(root, "web/package.json"))("ws");
const runs = Number(process.argv[2] ?? 200);
const exitLimitMs = 5_000;
const killAfterMs = 15_000;
const flushedBeforeMs = 2_000;
const symbol = "BTCUSDT";
const sanitizerReport = /(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|ThreadSanitizer|runtime error:)/;
const sanitizerEnv = {
  ASAN_OPTIONS: "detect_leaks=1:abort_on_error=0",
  UBSAN_OPTIONS: "print_stacktrace=1:halt_on_error=1",
  LSAN_OPTIONS: `suppressions=${join(root, "tests/lsan.supp")}:print_suppressions=0`,
};

// Sends WM_DELETE_WINDOW to every top-level window titled "Kestrune", as a window manager's close button does.
const closeWindow = `
import sys
from Xlib import X, display, protocol
d = display.Display()
wm_protocols = d.intern_atom("WM_PROTOCOLS")
wm_delete = d.intern_atom("WM_DELETE_WINDOW")
closed = 0
for w in d.screen().root.query_tree().children:
    try:
        name = w.get_wm_name()
    except Exception:
        continue
    if name == "Kestrune":
        w.send_event(protocol.event.ClientMessage(window=w, client_type=wm_protocols, data=(32, [wm_delete, X.CurrentTime, 0, 0, 0])))
        closed += 1
d.flush()
sys.exit(0 if closed else 1)
`;

const sleep = (ms) => new Promise((wake) => setTimeout(wake, ms));

function ensureXlib() {
  try {
    execFileSync("/usr/bin/python3", ["-c", "import Xlib"], { stdio: "ignore" });
  } catch {
    execFileSync("apt-get", ["install", "-y", "-qq", "--no-install-recommends", "python3-xlib"], {
      stdio: "inherit",
      env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
    });
  }
}

// A child with its standard output read line by line and its standard error kept.
function start(file, args, env) {
  const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const seen = { lines: [], stderr: "", exit: undefined, wake: [] };
  createInterface({ input: child.stdout }).on("line", (line) => {
    seen.lines.push(line);
    seen.wake.splice(0).forEach((wake) => wake());
  });
  child.stderr.on("data", (chunk) => (seen.stderr += chunk));
  seen.exited = new Promise((done) =>
    child.on("exit", (code, signal) => {
      seen.exit = code ?? signal;
      seen.wake.splice(0).forEach((wake) => wake());
      done(seen.exit);
    }),
  );
  seen.child = child;
  seen.line = async (pattern, limitMs) => {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const found = seen.lines.map((line) => line.match(pattern)).find(Boolean);
      if (found) return found;
      if (seen.exit !== undefined) throw new Error(`${file} exited (${seen.exit}) before printing ${pattern}\n${seen.stderr.slice(-2000)}`);
      if (Date.now() > deadline) throw new Error(`${file} printed no ${pattern} within ${limitMs} ms`);
      await new Promise((wake) => {
        seen.wake.push(wake);
        setTimeout(wake, 200);
      });
    }
  };
  return seen;
}

function sql(db, query) {
  // Its complaints stay in the error it throws: polled before the program made the store, it has one each time.
  return execFileSync("sqlite3", ["-readonly", db, query], {
    encoding: "utf8",
    timeout: 20_000,
    stdio: ["ignore", "pipe", "pipe"],
  }).trim();
}

function storedCount(db, fromMs, toMs) {
  return Number(sql(db, `SELECT COUNT(*) FROM trades WHERE sym='${symbol}' AND ts BETWEEN ${fromMs} AND ${toMs}`));
}

function sentCount(fakesDir, fromMs, toMs) {
  let count = 0;
  for (const line of readFileSync(join(fakesDir, "streamed_trades.jsonl"), "utf8").split("\n")) {
    if (!line.endsWith("}")) continue;
    const trade = JSON.parse(line);
    if (trade.symbol === symbol && trade.time_ms >= fromMs && trade.time_ms <= toMs) count += 1;
  }
  return count;
}

// Logs in on the printed link and runs `cmd`; resolves with the reply, or never when the program stops first.
function remoteCall(link, cmd, args) {
  const [, port, token] = link.match(/^http:\/\/127\.0\.0\.1:(\d+)\/#t=(\S+)$/);
  return new Promise((resolveCall, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/ws`);
    socket.on("error", reject);
    socket.on("close", () => reject(new Error("closed")));
    socket.on("open", () => socket.send(JSON.stringify({ auth: token })));
    socket.on("message", (data) => {
      const message = JSON.parse(String(data));
      if (message.auth === "ok") socket.send(JSON.stringify({ id: 1, cmd, args }));
      else if (message.auth) reject(new Error(`login refused: ${String(data)}`));
      else if (message.id === 1) {
        resolveCall(message);
        socket.close();
      }
    });
  });
}

async function waitFor(condition, limitMs, everyMs = 250) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (condition()) return true;
    await sleep(everyMs);
  }
  return false;
}

// Whether the process catches SIGTERM (signal 15: bit 14 of SigCgt).
function handlesSigterm(pid) {
  try {
    const caught = readFileSync(`/proc/${pid}/status`, "utf8").match(/^SigCgt:\s*([0-9a-f]+)$/m);
    return caught !== null && (BigInt(`0x${caught[1]}`) & (1n << 14n)) !== 0n;
  } catch {
    return false;
  }
}

// Asks the program's window to close; false while it has none yet. closeSentMs: when the last ask began.
let closeSentMs = 0;
function windowClosed(display) {
  closeSentMs = Date.now();
  try {
    execFileSync("/usr/bin/python3", ["-c", closeWindow], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// The program of the run under way: one that cannot reach its stop is killed, and the run counts as failed.
let current;

async function oneRun(index, fakes, display) {
  const windowed = index % 2 === 1;
  const phases = windowed ? ["start-up", "streaming"] : ["start-up", "streaming", "command"];
  const phase = phases[Math.floor(index / 2) % phases.length];
  const dataDir = join(fakes.dir, `run-${index}`);
  mkdirSync(dataDir, { recursive: true });
  const db = join(dataDir, "tallowmere.db");
  const env = { ...sanitizerEnv, KESTRUNE_DATA_DIR: dataDir, KESTRUNE_NET_OVERRIDES: join(fakes.dir, "net_overrides.json") };
  const args = windowed ? [] : ["--headless", "--remote-port", "0"];
  const startedMs = Date.now();
  const program = start(join(build, "src/kestrune"), args, windowed ? { ...env, DISPLAY: display } : { ...env, DISPLAY: "" });
  current = program;
  let link;
  if (phase === "start-up") {
    // From the moment the program takes SIGTERM over: before that the process is still being loaded.
    if (!(await waitFor(() => handlesSigterm(program.child.pid), 60_000, 5))) throw new Error(`run ${index}: SIGTERM never handled`);
    await sleep(Math.floor(Math.random() * 1500));
  } else {
    if (!windowed) {
      [link] = await program.line(/^http:\/\/127\.0\.0\.1:\d+\/#t=\S+$/, 60_000);
      await remoteCall(link, "add_symbol", { symbol });
    }
    // The window's page opens its default chart of BTCUSDT itself.
    const streaming = await waitFor(() => {
      try {
        return storedCount(db, 0, Date.now() + 60_000) > 0;
      } catch {
        return false;
      }
    }, 60_000);
    if (!streaming) throw new Error(`run ${index}: no trade stored within 60 s`);
    await sleep(1000 + Math.floor(Math.random() * 1000));
    if (phase === "command") {
      // A symbol added now backfills and replays: the stop comes while its command runs.
      remoteCall(link, "add_symbol", { symbol: "ETHUSDT" }).catch(() => {});
      await sleep(Math.floor(Math.random() * 300));
    }
  }
  if (windowed && !(await waitFor(() => windowClosed(display), 60_000, 50))) throw new Error(`run ${index}: no window to close`);
  const stopMs = windowed ? closeSentMs : Date.now();
  if (!windowed) {
    program.child.kill("SIGTERM");
  }
  const killer = setTimeout(() => program.child.kill("SIGKILL"), killAfterMs);
  const ended = await program.exited;
  clearTimeout(killer);
  const tookMs = Date.now() - stopMs;
  const faults = [];
  if (ended !== 0) faults.push(`ended with ${ended}`);
  if (tookMs > exitLimitMs) faults.push(`took ${tookMs} ms to end`);
  const report = program.stderr.match(sanitizerReport);
  if (report) faults.push(`sanitizer report: ${program.stderr.slice(program.stderr.indexOf(report[0]) - 200).slice(0, 3000)}`);
  if (faults.length > 0) {
    // The whole of what the program printed, for the failure's reader.
    const kept = join(tmpdir(), `kestrune-exit-soak-${process.pid}-run-${index}.txt`);
    writeFileSync(kept, program.stderr);
    faults.push(`its output: ${kept}`);
  }
  try {
    const check = sql(db, "PRAGMA integrity_check");
    if (check !== "ok") faults.push(`store check: ${check}`);
    if (phase !== "start-up") {
      const upTo = stopMs - flushedBeforeMs;
      const sent = sentCount(fakes.dir, startedMs, upTo);
      const stored = storedCount(db, startedMs, upTo);
      if (stored < sent) faults.push(`${sent - stored} of ${sent} trades sent before the stop are not stored`);
    }
  } catch (error) {
    if (phase !== "start-up") faults.push(`store: ${error.message}`);
  }
  rmSync(dataDir, { recursive: true, force: true });
  return { index, how: windowed ? "window closed" : "SIGTERM", phase, tookMs, faults };
}

async function main() {
  ensureXlib();
  const dir = mkdtempSync(join(tmpdir(), "kestrune-exit-soak-"));
  const display = process.env.KESTRUNE_SOAK_DISPLAY ?? ":97";
  const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], { stdio: "ignore" });
  const fakes = start(join(build, "tests/e2e/kestrune_fake_exchanges"), ["--dir", dir, "--interval-ms", "20"], {});
  fakes.dir = dir;
  const began = Date.now();
  let failed = 0;
  const figures = new Map(); // "how, phase" -> every run's time to end
  try {
    await fakes.line(/^ready$/, 30_000);
    for (let index = 0; index < runs; ++index) {
      let run;
      try {
        run = await oneRun(index, fakes, display);
      } catch (error) {
        current?.child.kill("SIGKILL");
        await current?.exited;
        run = { index, how: index % 2 === 1 ? "window closed" : "SIGTERM", phase: "?", tookMs: 0, faults: [String(error?.message ?? error)] };
      }
      const kind = `${run.how}, ${run.phase}`;
      figures.set(kind, [...(figures.get(kind) ?? []), run.tookMs]);
      if (run.faults.length > 0) {
        failed += 1;
        console.log(`run ${run.index} (${run.how}, ${run.phase}): FAILED after ${run.tookMs} ms\n  ${run.faults.join("\n  ")}`);
      } else {
        console.log(`run ${run.index} (${run.how}, ${run.phase}): ended in ${run.tookMs} ms`);
      }
    }
  } finally {
    fakes.child.kill("SIGTERM");
    xvfb.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  }
  for (const [kind, times] of figures) {
    const sorted = [...times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    console.log(`exit soak: ${kind}: ${times.length} runs, median ${median} ms, longest ${sorted.at(-1)} ms`);
  }
  console.log(`exit soak: ${runs - failed} passed, ${failed} failed in ${Math.round((Date.now() - began) / 1000)} s`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
