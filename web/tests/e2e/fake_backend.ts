// A stand-in for the remote-access server: serves the built front end over HTTP and speaks the remote
// protocol on "/ws" (auth first, then {id, cmd, args} answered by {id, ok, value|error}, events as {ev, payload}).
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import { WebSocketServer, type WebSocket } from "ws";

export type CommandBody = (args: Record<string, unknown>, backend: FakeBackend) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

export class FakeBackend {
  readonly calls: Call[] = [];
  readonly kv = new Map<string, string>();
  health: unknown = { streams: [], throttled: [] };
  private clients = new Set<WebSocket>();
  private closedWaiters: Array<() => void> = [];
  private server: Server;
  private sockets: WebSocketServer;

  private constructor(
    private dist: string,
    readonly code: string,
    private commands: Record<string, CommandBody>,
  ) {
    this.server = createServer((request, response) => {
      void this.serveFile(new URL(request.url ?? "/", "http://x").pathname).then(([status, type, body]) => {
        response.writeHead(status, { "content-type": type });
        response.end(body);
      });
    });
    this.sockets = new WebSocketServer({ server: this.server, path: "/ws" });
    this.sockets.on("connection", (socket) => this.accept(socket));
  }

  static async start(dist: string, commands: Record<string, CommandBody> = {}, code = "test-code"): Promise<FakeBackend> {
    const backend = new FakeBackend(dist, code, { ...defaultCommands, ...commands });
    await new Promise<void>((resolve) => backend.server.listen(0, "127.0.0.1", resolve));
    return backend;
  }

  get origin(): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  // The page's address with the access code in the fragment, as the desktop program's link gives it.
  link(query = ""): string {
    return `${this.origin}/${query}#t=${encodeURIComponent(this.code)}`;
  }

  emit(ev: string, payload: unknown): void {
    if (ev === "health") this.health = payload;
    const text = JSON.stringify({ ev, payload });
    for (const client of this.clients) client.send(text);
  }

  // Cuts every page's link, as a restart of the server would; the pages reconnect by themselves.
  dropClients(): void {
    for (const client of this.clients) client.terminate();
  }

  // Once no page is linked, every message an earlier page sent, its last save included, has been handled.
  pagesClosed(): Promise<void> {
    return this.clients.size === 0 ? Promise.resolve() : new Promise((resolve) => this.closedWaiters.push(resolve));
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  async close(): Promise<void> {
    for (const client of this.clients) client.terminate();
    await new Promise<void>((resolve) => this.sockets.close(() => resolve()));
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  // One command as a page sends it, through the socket or a scripted desktop bridge.
  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const body = this.commands[cmd];
    if (!body) throw new Error(`Command ${cmd} not found`);
    return (await body(args, this)) ?? null;
  }

  private async serveFile(path: string): Promise<[number, string, Buffer | string]> {
    const file = normalize(join(this.dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(this.dist)) return [404, "text/plain", "not found"];
    try {
      return [200, contentTypes[extname(file)] ?? "application/octet-stream", await readFile(file)];
    } catch {
      return [404, "text/plain", "not found"];
    }
  }

  private accept(socket: WebSocket): void {
    let authed = false;
    socket.on("message", async (data) => {
      let message: Record<string, unknown>;
      try {
        message = JSON.parse(String(data));
      } catch {
        return;
      }
      if (!authed) {
        authed = message.auth === this.code;
        socket.send(JSON.stringify({ auth: authed ? "ok" : "bad" }));
        if (authed) this.clients.add(socket);
        return;
      }
      const { id, cmd } = message as { id: number; cmd: string };
      try {
        socket.send(JSON.stringify({ id, ok: true, value: await this.call(cmd, (message.args ?? {}) as Record<string, unknown>) }));
      } catch (error) {
        socket.send(JSON.stringify({ id, ok: false, error: error instanceof Error ? error.message : String(error) }));
      }
    });
    socket.on("close", () => {
      this.clients.delete(socket);
      if (this.clients.size === 0) for (const resolve of this.closedWaiters.splice(0)) resolve();
    });
  }
}

// A gentle random walk of 5-minute candles ending now, the same on every run.
function sampleCandles(count = 300, tfMs = 300_000) {
  const end = Math.floor(Date.now() / tfMs) * tfMs;
  let close = 60_000;
  return Array.from({ length: count }, (_, index) => {
    const open = close;
    close = open + Math.sin(index / 7) * 120 + Math.cos(index / 3) * 60;
    const high = Math.max(open, close) + 40;
    const low = Math.min(open, close) - 40;
    const v = 50 + (index % 17) * 5;
    return { t: end - (count - 1 - index) * tfMs, o: open, h: high, l: low, c: close, v, tb: v / 2, sv: v / 4, stb: v / 8 };
  });
}

const defaultCommands: Record<string, CommandBody> = {
  kv_get: ({ key }, backend) => backend.kv.get(String(key)) ?? null,
  kv_set: ({ key, value }, backend) => void backend.kv.set(String(key), String(value)),
  watchlist: () => ["BTCUSDT"],
  health: (_args, backend) => backend.health,
  add_symbol: ({ symbol }) => ({ symbol, tick_size: 0.1, price_precision: 1 }),
  candles: ({ before }) => (before ? { candles: [], reached_start: true } : { candles: sampleCandles(), source: "store" }),
  buffer_info: () => ({}),
  get_settings: () => ({ session_off_ms: 0, retention_days: 7, max_symbols: 20 }),
  set_view: () => null,
  log_js: () => null,
};
