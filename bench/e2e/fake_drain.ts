// The fake exchanges' stream alone, the load source the program is measured with: a client that opens every
// trade stream the program opens (fifteen markets, BTCUSDT and ETHUSDT on each, one connection a market, as
// the program subscribes them) and reads and drops the bytes on a few threads, so the drain costs little
// beside the fakes and keeps up with them; what was sent is the fakes' own count.
import { readFileSync } from "node:fs";
import { Worker } from "node:worker_threads";

interface Overrides {
  connect_to: Record<string, string>;
  ca_file: string;
}

interface DrainedConnection {
  host: string;
  path: string;
  subscribe: unknown[]; // the client's messages after the upgrade
}

const binanceNames = ["btcusdt", "ethusdt"].map((name) => `${name}@aggTrade`).join("/");
const bySymbol = (names: string[], message: (name: string, index: number) => unknown) => names.map(message);

const drained: DrainedConnection[] = [
  { host: "fstream.binance.com", path: `/market/stream?streams=${binanceNames}`, subscribe: [] },
  { host: "stream.binance.com", path: `/stream?streams=${binanceNames}`, subscribe: [] },
  ...["linear", "spot"].map((market) => ({
    host: "stream.bybit.com",
    path: `/v5/public/${market}`,
    subscribe: [{ op: "subscribe", args: ["publicTrade.BTCUSDT", "publicTrade.ETHUSDT"] }],
  })),
  {
    host: "ws.okx.com",
    path: "/ws/v5/public",
    subscribe: [
      {
        op: "subscribe",
        args: ["BTC-USDT-SWAP", "BTC-USDT", "ETH-USDT-SWAP", "ETH-USDT"].map((instId) => ({ channel: "trades", instId })),
      },
    ],
  },
  {
    host: "ws.bitget.com",
    path: "/v2/ws/public",
    subscribe: [
      {
        op: "subscribe",
        args: ["USDT-FUTURES", "SPOT"].flatMap((instType) =>
          ["BTCUSDT", "ETHUSDT"].map((instId) => ({ instType, channel: "trade", instId })),
        ),
      },
    ],
  },
  ...[
    { host: "api.gateio.ws", path: "/ws/v4/", channel: "spot.trades" },
    { host: "fx-ws.gateio.ws", path: "/v4/ws/usdt", channel: "futures.trades" },
  ].map(({ host, path, channel }) => ({
    host,
    path,
    subscribe: [{ time: 0, channel, event: "subscribe", payload: ["BTC_USDT", "ETH_USDT"] }],
  })),
  {
    host: "contract.mexc.com",
    path: "/edge",
    subscribe: bySymbol(["BTC_USDT", "ETH_USDT"], (symbol) => ({ method: "sub.deal", param: { symbol } })),
  },
  {
    host: "api.huobi.pro",
    path: "/ws",
    subscribe: bySymbol(["btcusdt", "ethusdt"], (name, id) => ({ sub: `market.${name}.trade.detail`, id: String(id) })),
  },
  {
    host: "api.hbdm.com",
    path: "/linear-swap-ws",
    subscribe: bySymbol(["BTC-USDT", "ETH-USDT"], (name, id) => ({ sub: `market.${name}.trade.detail`, id: String(id) })),
  },
  {
    host: "ws-api-spot.kucoin.com",
    path: "/",
    subscribe: [{ id: 1, type: "subscribe", topic: "/market/match:BTC-USDT,ETH-USDT" }],
  },
  {
    host: "ws-api-futures.kucoin.com",
    path: "/",
    subscribe: [{ id: 1, type: "subscribe", topic: "/contractMarket/execution:XBTUSDTM,ETHUSDTM" }],
  },
];

export const drainedStreams = 30;

// A thread of the drain's own for each connection: one for several would be slower than the fakes' one.
const drainThreads = drained.length;

// Opens every drained stream, spread over threads of the drain's own; ending the workers ends them.
export async function drainFakes(overridesPath: string): Promise<Worker[]> {
  const overrides = JSON.parse(readFileSync(overridesPath, "utf8")) as Overrides;
  const drains = drained.map((connection) => {
    // Keys are "host:port" with the real port (9443, 8443 or 443).
    const target = Object.entries(overrides.connect_to).find(([from]) => from.split(":")[0] === connection.host)?.[1];
    if (!target) throw new Error(`${overridesPath} sends no ${connection.host} to the fakes`);
    return { target, connection };
  });
  const workers = Array.from({ length: drainThreads }, (_, index) => {
    const share = drains.filter((_, drain) => drain % drainThreads === index);
    return new Worker(new URL("./drain_worker.mjs", import.meta.url), { workerData: { caFile: overrides.ca_file, drains: share } });
  });
  try {
    await Promise.all(
      workers.map(
        (worker) =>
          new Promise<void>((resolve, reject) => {
            worker.once("message", (message: { open?: boolean; error?: string }) =>
              message.open ? resolve() : reject(new Error(message.error)),
            );
            worker.once("error", reject);
          }),
      ),
    );
  } catch (error) {
    await Promise.all(workers.map((worker) => worker.terminate()));
    throw error;
  }
  return workers;
}
