// invoke and listen over the road the page's host offers: the desktop shell's bridge, the parent window of a
// frame, or the remote server's WebSocket with its access code.
import { socketOpen, type Host, type SocketLike } from "./host";

export type LinkStateName = "connecting" | "online" | "offline" | "auth";
type Handler = (payload: unknown) => void;
type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };

export const tokenKey = "kbw:token";
const firstDelayMs = 500;
const maxDelayMs = 5000;
const requestTimeoutMs = 90_000;

export interface LinkState {
  state: LinkStateName;
  subs: Set<(state: LinkStateName) => void>;
  everOnline: boolean;
  rejected: boolean; // the server refused the last code it was given
}

export function createTransport(host: Host) {
  const isDesktop = host.bridge !== undefined;
  const isFramed = !isDesktop && host.parent !== host.self;
  const isRemote = !isDesktop && !isFramed;

  const pending = new Map<number, Pending>();
  const handlers = new Map<string, Set<Handler>>();
  const framedListens = new Set<string>();
  let nextId = 0;

  const linkState: LinkState = { state: "connecting", subs: new Set(), everOnline: false, rejected: false };
  let socket: SocketLike | null = null;
  let delayMs = firstDelayMs;
  let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  const queue: string[] = [];

  function setState(state: LinkStateName, notify = true) {
    if (linkState.state === state) return;
    linkState.state = state;
    if (state === "online") linkState.everOnline = true;
    if (notify) for (const sub of [...linkState.subs]) sub(state);
  }

  function deliver(event: string, payload: unknown) {
    for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
  }

  function settle(id: unknown, ok: unknown, value: unknown, error: unknown) {
    const entry = typeof id === "number" ? pending.get(id) : undefined;
    if (!entry) return;
    pending.delete(id as number);
    if (ok === true) entry.resolve(value);
    else entry.reject(error);
  }

  function readAccessCode(): string {
    try {
      return host.storage().getItem(tokenKey) ?? "";
    } catch {
      return "";
    }
  }

  function onSocketText(ws: SocketLike, text: unknown) {
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(String(text));
    } catch {
      return;
    }
    if (message === null || typeof message !== "object") return;
    if ("auth" in message) {
      if (message.auth === "ok") {
        delayMs = firstDelayMs;
        linkState.rejected = false;
        setState("online");
        while (queue.length > 0) ws.send(queue.shift() as string);
      } else {
        try {
          host.storage().removeItem(tokenKey);
        } catch {
          // storage refused: nothing stored to remove
        }
        ws.onclose = null;
        linkState.rejected = true;
        setState("auth");
      }
    }
    if (typeof message.ev === "string" && message.ev !== "") deliver(message.ev, message.payload);
    if ("id" in message) settle(message.id, message.ok, message.value, message.error);
  }

  function connectRemote() {
    if (!isRemote) return;
    const { hash, pathname, search } = host.location;
    if (hash.startsWith("#t=")) {
      try {
        host.storage().setItem(tokenKey, decodeURIComponent(hash.slice(3)));
      } catch {
        // an undecodable code or refused storage counts as no code
      }
      host.replaceUrl(pathname + search);
    }
    if (readAccessCode() === "") {
      setState("auth");
      return;
    }
    clearTimeout(reconnectTimer);
    try {
      socket?.close();
    } catch {
      // the old socket is replaced either way
    }
    setState("connecting");
    const scheme = host.location.protocol === "https:" ? "wss://" : "ws://";
    const ws = host.openSocket(`${scheme}${host.location.host}/ws`);
    socket = ws;
    ws.onopen = () => ws.send(JSON.stringify({ auth: readAccessCode() }));
    ws.onmessage = (message) => onSocketText(ws, message.data);
    ws.onclose = () => {
      if (socket !== ws) return;
      for (const entry of pending.values()) entry.reject("connection lost");
      pending.clear();
      setState("offline");
      reconnectTimer = setTimeout(connectRemote, delayMs);
      delayMs = Math.min(delayMs * 2, maxDelayMs);
    };
  }

  // Untyped: api.ts's typedInvoke gives each reply its command's type.
  function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    if (isDesktop) return host.bridge!.invoke(cmd, args ?? {});
    return new Promise((resolve, reject) => {
      const id = ++nextId;
      pending.set(id, { resolve, reject });
      if (isFramed) {
        host.postToParent(args === undefined ? { kbw: "invoke", id, cmd } : { kbw: "invoke", id, cmd, args });
        return;
      }
      const text = JSON.stringify({ id, cmd, args: args ?? {} });
      if (socket && socket.readyState === socketOpen && linkState.state === "online") socket.send(text);
      else queue.push(text);
      setTimeout(() => {
        if (!pending.has(id)) return;
        pending.delete(id);
        reject(new Error(`timeout waiting for the Mac (${cmd})`));
      }, requestTimeoutMs);
    });
  }

  async function listen(event: string, handler: Handler): Promise<() => void> {
    if (isDesktop) return host.bridge!.listen(event, (envelope) => handler(envelope.payload));
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    if (isFramed && !framedListens.has(event)) {
      framedListens.add(event);
      host.postToParent({ kbw: "listen", ev: event });
    }
    return () => {
      set.delete(handler);
    };
  }

  function onLinkState(sub: (state: LinkStateName) => void): () => void {
    linkState.subs.add(sub);
    return () => linkState.subs.delete(sub);
  }

  function setAccessCode(code: string) {
    try {
      host.storage().setItem(tokenKey, code.trim());
    } catch {
      // refused storage: the next connect finds no code
    }
    if (!isRemote) return;
    setState("connecting", false);
    connectRemote();
  }

  if (isFramed) {
    host.onMessage((source, data) => {
      if (source !== host.parent || !data || typeof data !== "object") return;
      const message = data as Record<string, unknown>;
      if (message.kbw === "result") settle(message.id, message.ok, message.value, message.error);
      else if (message.kbw === "event" && typeof message.ev === "string") deliver(message.ev, message.payload);
    });
  }
  if (isRemote) {
    host.on("hashchange", () => {
      if (host.location.hash.startsWith("#t=")) connectRemote();
    });
    host.on("online", () => {
      if (linkState.state === "offline") connectRemote();
    });
    host.on("visible", () => {
      if (linkState.state === "offline") connectRemote();
    });
  }

  return { isDesktop, isFramed, isRemote, invoke, listen, linkState, onLinkState, setAccessCode, connectRemote, readAccessCode };
}

export type Transport = ReturnType<typeof createTransport>;
