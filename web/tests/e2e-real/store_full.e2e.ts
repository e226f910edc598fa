// A full disk under the data folder: the program's folder is a small tmpfs of its own, which the test fills
// while every stream brings trades. The status bar says the store is losing trades, `health` counts them, a
// setting changed meanwhile is refused with the store's error and keeps its old value; once the test frees
// the space, the bar says nothing more of it and the lost time is fetched again from the venues' histories:
// Binance's gives every trade, so each of its trades is stored once, and no source stores a trade twice.
// Mounting the tmpfs needs root. Each state leaves a screenshot under test-results/e2e.
import { execFileSync } from "node:child_process";
import { closeSync, cpSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { snapshot } from "../e2e/browser";
import { venueNames } from "../../src/transport/venues";
import { command, value } from "./page_socket";
import { soon, useRealPage } from "./real_page";
import { compareTrades, readStreamed } from "./streamed_trades";
import { storedTrades } from "./trade_store";

interface StoreHealth {
  state: string;
  reason: string;
  trades_lost: number;
}

const symbol = "BTCUSDT";
// About 40 s of trades on every stream: they still come while the disk is full and after space returns.
const script = { trades: 4_000, rate: 100, seed: 23 };
const tmpfsSize = "24m";

let mounted = false;
const real = useRealPage("store-full", script, [], { dataFolder: (dir) => {
  const data = join(dir, "data");
  mkdirSync(data);
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${tmpfsSize}`, "tmpfs", data], { stdio: "pipe" });
  } catch (error) {
    throw new Error(`a tmpfs for the data folder could not be mounted (this test needs root): ${String(error)}`);
  }
  mounted = true;
  return data;
} });
const filler = () => join(real.dataDir, "filler");
afterAll(() => {
  if (!mounted) return;
  // The day's log kept for a failure's reader; unmounted lazily, as the program may still hold its files.
  cpSync(join(real.dataDir, "logs"), join(real.dir, "data-logs"), { recursive: true });
  execFileSync("umount", ["-l", real.dataDir]);
});

const statusBar = () => real.page.locator("#statusbar").innerText();
const storeHealth = async () => (await value<{ store: StoreHealth }>(real.page, "health")).store;
const binance = [0, 1].map((spot) => venueNames.indexOf("binance") * 2 + spot);

// Writes zeros until the disk has no byte left.
function fillDisk(path: string) {
  const fd = openSync(path, "w");
  try {
    for (const size of [1 << 20, 4096, 1]) {
      const zeros = Buffer.alloc(size);
      for (;;) {
        try {
          writeSync(fd, zeros);
        } catch (error) {
          if ((error as NodeJS.ErrnoException).code !== "ENOSPC") throw error;
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}

describe("a full disk under the data folder", () => {
  it("is told on the status bar and in health, refuses a setting, and the lost time is fetched again", async () => {
    await expect.poll(() => value<string[]>(real.page, "watchlist"), soon).toContain(symbol);
    await expect.poll(statusBar, soon).toMatch(/streams (\d+)\/\1 live/);
    expect((await storeHealth()).state).toBe("writing");
    const settings = await value<Record<string, unknown>>(real.page, "get_settings");

    fillDisk(filler());
    await expect.poll(statusBar, soon).toMatch(/market store losing trades \(\d+ lost\): .*full/);
    const losing = await storeHealth();
    expect(losing.state).toBe("losing trades");
    expect(losing.trades_lost).toBeGreaterThan(0);
    await snapshot(real.page, "store-full-losing");

    const changed = { ...settings, max_symbols: Number(settings.max_symbols) + 1 };
    const refusal = await command(real.page, "set_settings", { settings: changed });
    expect(refusal.ok).toBe(false);
    expect(refusal.error).toMatch(/market store: cannot write "settings": .*full/);
    expect(await value(real.page, "get_settings")).toEqual(settings);
    // The trades go on coming, and each batch the disk refuses is counted.
    await expect.poll(async () => (await storeHealth()).trades_lost, soon).toBeGreaterThan(losing.trades_lost);

    rmSync(filler());
    await expect.poll(async () => (await storeHealth()).state, soon).toBe("writing");
    await expect.poll(statusBar, soon).not.toMatch(/losing trades/);
    expect((await storeHealth()).trades_lost).toBeGreaterThanOrEqual(losing.trades_lost);
    await snapshot(real.page, "store-full-writing-again");

    const stored = () => storedTrades(join(real.dataDir, "tallowmere.db"), symbol);
    const streamed = () => readStreamed(real.fakes!.streamedPath, symbol);
    const ofBinance = (rows: ReturnType<typeof stored>) => rows.filter((row) => binance.includes(row.src));
    const binanceFaults = () => {
      const { missing, extra, doubled } = compareTrades(ofBinance(stored()), ofBinance(streamed()));
      return { missing, extra, doubled };
    };
    await expect.poll(binanceFaults, soon).toEqual({ missing: 0, extra: 0, doubled: 0 });
    expect(compareTrades(stored(), streamed()).doubled).toBe(0);
    expect(await value(real.page, "get_settings")).toEqual(settings);
  });
});
