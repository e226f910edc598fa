// The fake exchanges program: all eight venues on 127.0.0.1 over TLS, scripted trades for every stream the
// program subscribes, the overrides file for KESTRUNE_NET_OVERRIDES, and faults on request.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { builtFile, Child } from "./program";

const readyLimitMs = 30_000;

export type Fault =
  | "drop" | "rate_limit" | "malformed" | "gap" | "depth_gap" | "silent" | "speak" | "rest_hang" | "rest_answer" | "refuse" | "accept";

export interface Script {
  trades?: number;
  intervalMs?: number;
  rate?: number; // trades per second per stream, instead of one every intervalMs
  seed?: number;
  bybitOiAgoH?: number; // Bybit's open interest stops this many hours ago: its history ends there, its tickers carry none
  toolCoins?: boolean; // Binance futures also lists the tool pages' coins: a scripted move, scan flags, a project site
  // The replay trainer's clients meet its market: one minute path anchored at D0 (two UTC days ago) on Binance,
  // Bitunix and CoinGecko, with BTCUSDT and ETHUSDT the majors, GLIMUSDT a Binance small cap, MOSSUSDT on Bitunix only
  trainer?: boolean;
  cpus?: string; // the CPUs the fakes run on, as `taskset -c` takes them; one sending thread each
}

// The trainer's market as the fakes report it: D0 (UTC midnight, ms), the coins' listing time, the slow switch's
// wait and the trainer's requests so far per host ("fapi.binance.com", "api.binance.com", "fapi.bitunix.com",
// "api.coingecko.com"; a host not yet asked is absent).
export interface TrainerStats {
  day0_ms: number;
  listing_ms: number;
  slow_ms: number;
  requests: Record<string, number>;
}

export class FakeExchanges {
  private constructor(
    readonly child: Child,
    readonly dir: string,
    private controlPort: number,
  ) {}

  static async start(dir: string, { trades, intervalMs, rate, seed, bybitOiAgoH, toolCoins, trainer, cpus }: Script = {}): Promise<FakeExchanges> {
    const args = ["--dir", dir];
    if (trades !== undefined) args.push("--trades", String(trades));
    if (intervalMs !== undefined) args.push("--interval-ms", String(intervalMs));
    if (rate !== undefined) args.push("--rate", String(rate));
    if (seed !== undefined) args.push("--seed", String(seed));
    if (bybitOiAgoH !== undefined) args.push("--bybit-oi-ago-h", String(bybitOiAgoH));
    if (toolCoins) args.push("--tool-coins", "1");
    if (trainer) args.push("--trainer", "1");
    const file = builtFile("tests/e2e/kestrune_fake_exchanges");
    const child = cpus
      ? Child.start("fake-exchanges", "taskset", ["-c", cpus, file, ...args], {}, dir)
      : Child.start("fake-exchanges", file, args, {}, dir);
    try {
      await child.line(/^ready$/, readyLimitMs);
      const port = Number(readFileSync(join(dir, "control_port"), "utf8").trim());
      if (!Number.isInteger(port) || port <= 0) throw new Error(`${dir}/control_port holds no port`);
      return new FakeExchanges(child, dir, port);
    } catch (error) {
      await child.stop();
      throw error;
    }
  }

  get netOverrides(): string {
    return join(this.dir, "net_overrides.json");
  }

  get streamedPath(): string {
    return join(this.dir, "streamed_trades.jsonl");
  }

  async fault(kind: Fault, venue: string): Promise<void> {
    const answer = await this.control(`/fault/${kind}?venue=${encodeURIComponent(venue)}`, "POST");
    if (!answer.ok) throw new Error(`fault ${kind} on ${venue}: HTTP ${answer.status} ${await answer.text()}`);
  }

  // A mode of the fakes' own: the all-market stream's ("split": ETH down on the day) or CoinGecko's.
  async mode(of: "market_stream" | "coingecko", mode: string): Promise<void> {
    const answer = await this.control(`/fault/${of}?mode=${encodeURIComponent(mode)}`, "POST");
    if (!answer.ok) throw new Error(`${of} mode ${mode}: HTTP ${answer.status} ${await answer.text()}`);
  }

  async stats(): Promise<unknown> {
    const answer = await this.control("/stats", "GET");
    if (!answer.ok) throw new Error(`stats: HTTP ${answer.status}`);
    return answer.json();
  }

  async trainer(): Promise<TrainerStats> {
    const answer = await this.control("/trainer", "GET");
    if (!answer.ok) throw new Error(`trainer: HTTP ${answer.status}`);
    return (await answer.json()) as TrainerStats;
  }

  // Each of the trainer's kline answers waits this long first; 0 turns it off.
  async trainerSlow(ms: number): Promise<void> {
    const answer = await this.control(`/trainer/slow?ms=${ms}`, "POST");
    if (!answer.ok) throw new Error(`trainer slow ${ms}: HTTP ${answer.status} ${await answer.text()}`);
  }

  private control(path: string, method: string): Promise<Response> {
    return fetch(`http://127.0.0.1:${this.controlPort}${path}`, { method, signal: AbortSignal.timeout(10_000) });
  }
}
