// One client of the program's remote link, as the page is one: logs in with the access link's code, runs
// commands, and keeps every "flow" event of its view's symbol with the time it arrived.
import { WebSocket } from "./node_ws";

export interface FlowEvent {
  receivedMs: number;
  n: number; // trades the program took for the symbol since the event before
  tradeTimesMs: number[]; // the times the trades shown were stamped with by the fakes as they sent them
}

const answerLimitMs = 30_000;

export class FlowProbe {
  readonly events: FlowEvent[] = [];
  private nextId = 1;
  private waiting = new Map<number, (reply: { ok: boolean; value?: unknown; error?: string }) => void>();

  private constructor(
    private socket: WebSocket,
    readonly symbol: string,
  ) {
    socket.on("message", (data) => this.receive(String(data)));
  }

  // The link is "http://127.0.0.1:PORT/#t=CODE", as the program prints it.
  static async open(link: string, symbol: string): Promise<FlowProbe> {
    const url = new URL(link);
    const code = decodeURIComponent(url.hash.replace(/^#t=/, ""));
    const socket = new WebSocket(`ws://${url.host}/ws`);
    await new Promise<void>((resolve, reject) => {
      socket.once("open", () => socket.send(JSON.stringify({ auth: code })));
      socket.once("error", reject);
      socket.on("message", function onAuth(data) {
        const message = JSON.parse(String(data)) as { auth?: string };
        if (message.auth === undefined) return;
        socket.off("message", onAuth);
        if (message.auth === "ok") resolve();
        else reject(new Error(`the program refused the access code: ${String(data)}`));
      });
    });
    return new FlowProbe(socket, symbol);
  }

  // The command's value; fails with the program's error.
  command(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer to ${cmd} within ${answerLimitMs} ms`)), answerLimitMs);
      this.waiting.set(id, (reply) => {
        clearTimeout(timer);
        if (reply.ok) resolve(reply.value);
        else reject(new Error(`${cmd}: ${reply.error}`));
      });
      this.socket.send(JSON.stringify({ id, cmd, args }));
    });
  }

  // Adds the symbol to the watchlist and makes it this client's view: one-minute bars of every source.
  async watch(): Promise<void> {
    await this.command("add_symbol", { symbol: this.symbol });
    await this.command("set_view", { view: { symbol: this.symbol, tf_min: 1, group: 1, mask: 0xffff } });
  }

  close(): void {
    this.socket.close();
  }

  private receive(text: string): void {
    const receivedMs = Date.now();
    const message = JSON.parse(text) as {
      id?: number;
      ok?: boolean;
      ev?: string;
      payload?: { symbol?: string; n?: number; trades?: number[][] };
    };
    if (message.id !== undefined) {
      this.waiting.get(message.id)?.(message as { ok: boolean });
      this.waiting.delete(message.id);
      return;
    }
    // Events go to every client: each probe keeps its own symbol's.
    if (message.ev !== "flow" || message.payload?.symbol !== this.symbol) return;
    const rows = message.payload.trades ?? [];
    this.events.push({ receivedMs, n: message.payload.n ?? 0, tradeTimesMs: rows.map((row) => row[0]) });
  }
}
