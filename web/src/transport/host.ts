// What the transport needs of its window, so tests can supply a fake one.

// The desktop shell's script bridge, present on the window when the page runs in the program's own window.
export interface DesktopBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (envelope: { event: string; payload: unknown }) => void): Promise<() => void>;
}

export interface SocketLike {
  readonly readyState: number;
  onopen: (() => void) | null;
  onmessage: ((message: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  send(text: string): void;
  close(): void;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface Host {
  bridge: DesktopBridge | undefined;
  parent: unknown; // the parent window; the window itself when not framed
  self: unknown;
  postToParent(message: unknown): void;
  onMessage(listener: (source: unknown, data: unknown) => void): void;
  openSocket(url: string): SocketLike;
  location: { protocol: string; host: string; hash: string; pathname: string; search: string };
  replaceUrl(url: string): void;
  storage(): StorageLike; // may throw when the browser refuses storage
  on(event: "hashchange" | "online" | "visible", listener: () => void): void;
}

export const socketOpen = 1;

declare global {
  interface Window {
    __KESTRUNE_BRIDGE__?: DesktopBridge;
  }
}

export function browserHost(): Host {
  return {
    bridge: window.__KESTRUNE_BRIDGE__,
    parent: window.parent,
    self: window,
    postToParent: (message) => window.parent.postMessage(message, "*"),
    onMessage: (listener) => window.addEventListener("message", (e) => listener(e.source, e.data)),
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    location: window.location,
    replaceUrl: (url) => history.replaceState(null, "", url),
    storage: () => window.localStorage,
    on: (event, listener) => {
      if (event === "visible") {
        document.addEventListener("visibilitychange", () => {
          if (document.visibilityState === "visible") listener();
        });
      } else {
        window.addEventListener(event, listener);
      }
    },
  };
}
