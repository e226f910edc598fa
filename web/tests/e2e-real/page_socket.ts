// The page's own remote link, seen from the test: every WebSocket the page opens is recorded with the
// events it received, and commands travel on the page's authenticated socket as the page's would.
import type { Page } from "playwright-core";

export interface Reply {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface PushedEvent {
  ev: string;
  payload: unknown;
}

// A command the page sent with its arguments, when it went and when its answer came (performance.now() ms).
export interface SentCommand {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  sentAt: number;
  answeredAt?: number;
  ok?: boolean;
}

// Installed before the page's own scripts.
export function recordSockets(): void {
  const probe = window as unknown as { __sockets: WebSocket[]; __events: PushedEvent[]; __sent: SentCommand[] };
  probe.__sockets = [];
  probe.__events = [];
  probe.__sent = [];
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    authed = false;
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      probe.__sockets.push(this);
      this.addEventListener("message", (message) => {
        let parsed: { auth?: string; ev?: string; payload?: unknown; id?: unknown; ok?: boolean };
        try {
          parsed = JSON.parse(String(message.data));
        } catch {
          return;
        }
        if (parsed.auth === "ok") this.authed = true;
        if (typeof parsed.ev === "string") probe.__events.push({ ev: parsed.ev, payload: parsed.payload });
        const sent = typeof parsed.id === "number" ? probe.__sent.find((call) => call.id === parsed.id && call.answeredAt === undefined) : undefined;
        if (sent) Object.assign(sent, { answeredAt: performance.now(), ok: parsed.ok === true });
      });
    }
    send(data: string | ArrayBufferLike | Blob | ArrayBufferView): void {
      try {
        const { id, cmd, args } = JSON.parse(String(data)) as { id?: unknown; cmd?: unknown; args?: Record<string, unknown> };
        if (typeof id === "number" && typeof cmd === "string") probe.__sent.push({ id, cmd, args: args ?? {}, sentAt: performance.now() });
      } catch {
        // not a command
      }
      super.send(data);
    }
  };
}

// The commands the page sent, in order, with their times.
export const sentCommands = (page: Page, cmd: string) =>
  page.evaluate((cmd) => (window as unknown as { __sent: SentCommand[] }).__sent.filter((call) => call.cmd === cmd), cmd);

// How many sockets the page has opened that the server let in.
export const authedSockets = (page: Page) =>
  page.evaluate(() => (window as unknown as { __sockets: Array<WebSocket & { authed: boolean }> }).__sockets.filter((s) => s.authed).length);

// The page's socket is open and logged in.
const isLinkUp = () => {
  const last = (window as unknown as { __sockets: Array<WebSocket & { authed: boolean }> }).__sockets.at(-1);
  return Boolean(last?.authed && last.readyState === WebSocket.OPEN);
};
export const linkUp = (page: Page) => page.evaluate(isLinkUp);
export const waitForLink = (page: Page, timeout: number) => page.waitForFunction(isLinkUp, undefined, { timeout });

// Runs a command on the page's socket; ids far above the page's own keep the replies apart.
export function command(page: Page, cmd: string, args: Record<string, unknown> = {}, limitMs = 20_000): Promise<Reply> {
  return page.evaluate(
    ({ cmd, args, limitMs }) =>
      new Promise<Reply>((resolve, reject) => {
        const probe = window as unknown as { __sockets: Array<WebSocket & { authed: boolean }>; __nextId?: number };
        const socket = probe.__sockets.at(-1);
        if (!socket?.authed || socket.readyState !== WebSocket.OPEN) {
          reject(new Error(`the page's link is down (${cmd})`));
          return;
        }
        const id = (probe.__nextId = (probe.__nextId ?? 1_000_000_000) + 1);
        const timer = setTimeout(() => reject(new Error(`no reply to ${cmd} within ${limitMs} ms`)), limitMs);
        socket.addEventListener("message", function onReply(message) {
          const reply = JSON.parse(String(message.data)) as Reply & { id?: unknown };
          if (reply.id !== id) return;
          socket.removeEventListener("message", onReply);
          clearTimeout(timer);
          resolve({ ok: reply.ok, value: reply.value, error: reply.error });
        });
        socket.send(JSON.stringify({ id, cmd, args }));
      }),
    { cmd, args, limitMs },
  );
}

// The value of a command that must succeed.
export async function value<T = unknown>(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await command(page, cmd, args);
  if (!reply.ok) throw new Error(`${cmd} failed: ${reply.error}`);
  return reply.value as T;
}

export const pushedEvents = (page: Page, ev: string) =>
  page.evaluate((ev) => (window as unknown as { __events: PushedEvent[] }).__events.filter((e) => e.ev === ev), ev);
