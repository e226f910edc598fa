// The fake exchanges' stream alone, the loopback limit the program is compared with: a client that opens
// sixteen of the streams (Binance, Bybit, OKX and Bitget, perp and spot, BTCUSDT and ETHUSDT) as the
// program would and only counts the trades: one a frame on Binance, a list of up to 64 a frame on the others.
import { readFileSync } from "node:fs";
import { WebSocket } from "./node_ws";

interface Overrides {
  connect_to: Record<string, string>;
  ca_file: string;
}

interface DrainedStream {
  host: string;
  path: string;
  subscribe?: unknown;
  streams: number;
  listed?: boolean; // a trade frame holds a list of trades in "data", not one trade
}

const symbols = ["BTCUSDT", "ETHUSDT"];
const okxIds = ["BTC-USDT-SWAP", "BTC-USDT", "ETH-USDT-SWAP", "ETH-USDT"];
const binanceNames = symbols.map((symbol) => `${symbol.toLowerCase()}@aggTrade`).join("/");

const drained: DrainedStream[] = [
  { host: "fstream.binance.com", path: `/market/stream?streams=${binanceNames}`, streams: 2 },
  { host: "stream.binance.com", path: `/stream?streams=${binanceNames}`, streams: 2 },
  ...["linear", "spot"].map((market) => ({
    host: "stream.bybit.com",
    path: `/v5/public/${market}`,
    subscribe: { op: "subscribe", args: symbols.map((symbol) => `publicTrade.${symbol}`) },
    streams: 2,
    listed: true,
  })),
  {
    host: "ws.okx.com",
    path: "/ws/v5/public",
    subscribe: { op: "subscribe", args: okxIds.map((instId) => ({ channel: "trades", instId })) },
    streams: 4,
    listed: true,
  },
  {
    host: "ws.bitget.com",
    path: "/v2/ws/public",
    subscribe: {
      op: "subscribe",
      args: ["USDT-FUTURES", "SPOT"].flatMap((instType) => symbols.map((instId) => ({ instType, channel: "trade", instId }))),
    },
    streams: 4,
    listed: true,
  },
];

export const drainedStreams = drained.reduce((sum, stream) => sum + stream.streams, 0);

export interface DrainResult {
  trades: number;
  seconds: number;
}

// The trades of one trade frame, read only where there can be more than one: the drain must not cost more
// than the fakes.
const tradesIn = (stream: DrainedStream, text: string) =>
  stream.listed ? (JSON.parse(text) as { data: unknown[] }).data.length : 1;

// Reads until every drained stream sent `tradesPerStream` trades; the time runs from the first frame after
// the subscriptions to the last.
export async function drainFakes(overridesPath: string, tradesPerStream: number, limitMs: number): Promise<DrainResult> {
  const overrides = JSON.parse(readFileSync(overridesPath, "utf8")) as Overrides;
  const ca = readFileSync(overrides.ca_file);
  const want = drainedStreams * tradesPerStream;
  let trades = 0;
  let firstMs = 0;
  let lastMs = 0;
  const sockets: WebSocket[] = [];
  try {
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the drain read ${trades} of ${want} trades within ${limitMs} ms`)), limitMs);
      for (const stream of drained) {
        // Keys are "host:port" with the real port (9443, 8443 or 443).
        const target = Object.entries(overrides.connect_to).find(([from]) => from.split(":")[0] === stream.host)?.[1];
        if (!target) throw new Error(`${overridesPath} sends no ${stream.host} to the fakes`);
        // The fakes tell venues apart by TLS name and Host, as the real hosts would be named.
        const options = { ca, servername: stream.host, headers: { host: stream.host } };
        const socket = new WebSocket(`wss://${target}${stream.path}`, options);
        sockets.push(socket);
        socket.on("error", reject);
        socket.on("open", () => {
          if (stream.subscribe) socket.send(JSON.stringify(stream.subscribe));
        });
        socket.on("message", (data) => {
          const text = String(data);
          // Answers to the subscriptions are no trades.
          if (text.includes('"event":"subscribe"') || text.includes('"op":"subscribe"')) return;
          lastMs = performance.now();
          if (trades === 0) firstMs = lastMs;
          trades += tradesIn(stream, text);
          if (trades >= want) {
            clearTimeout(timer);
            resolve();
          }
        });
      }
    });
  } finally {
    for (const socket of sockets) socket.terminate();
  }
  return { trades, seconds: (lastMs - firstMs) / 1000 };
}
