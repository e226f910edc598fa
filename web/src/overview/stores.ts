// The feed stores: one copy of each back-end feed for the whole page, shared by every card.
import type { BoardSnapshot } from "./board";
import type { FeedHost } from "./feed_host";

type Unsubscribe = () => void;
export type Row = Record<string, unknown>;
export type ListSubscriber = (list: Row[], fresh?: Row) => void;

const boardPassMs = 2000;
export const listCap = 300;

export function createBoardStore(host: FeedHost) {
  let latest: BoardSnapshot | undefined;
  const subscribers = new Set<(snapshot: BoardSnapshot) => void>();
  let alive = () => false;
  let running = false;

  const pass = () => {
    if (!alive()) {
      running = false;
      return;
    }
    if (host.visible()) {
      host.api.feedsBoard().then(
        (snapshot) => {
          latest = snapshot as BoardSnapshot;
          for (const subscriber of [...subscribers]) subscriber(latest);
        },
        () => {},
      );
    }
    setTimeout(pass, boardPassMs);
  };

  return {
    latest: () => latest,
    subscribe(subscriber: (snapshot: BoardSnapshot) => void): Unsubscribe {
      subscribers.add(subscriber);
      if (latest) subscriber(latest);
      return () => subscribers.delete(subscriber);
    },
    // One loop for the whole page, running while the page that started it last is attached.
    startPoll(isAlive: () => boolean): void {
      alive = isAlive;
      if (running) return;
      running = true;
      setTimeout(pass, 0);
    },
  };
}

export type BoardStore = ReturnType<typeof createBoardStore>;

interface ListRules {
  kind: string;
  // live events have no id: their identity is their content
  identity?: (row: Row) => string;
  sorted: boolean;
}

const byTsDescending = (a: Row, b: Row) => Number(b.ts) - Number(a.ts);

export function createListStore(host: FeedHost, feed: FeedBus, rules: ListRules) {
  let list: Row[] = [];
  const subscribers = new Set<ListSubscriber>();
  let started = false;
  const notify = (fresh?: Row) => {
    for (const subscriber of [...subscribers]) subscriber(list, fresh);
  };
  const key = rules.identity ?? ((row: Row) => String(row.id));
  const order = () => {
    if (rules.sorted) list.sort(byTsDescending);
    list = list.slice(0, listCap);
  };

  const take = (event: Row) => {
    if (!rules.identity && list.some((row) => row.id === event.id)) return;
    list.unshift(event);
    order();
    notify(event);
  };
  const merge = (rows: Row[]) => {
    const kept = new Set(list.map(key));
    list = list.concat(rows.filter((row) => !kept.has(key(row))));
    order();
  };
  const history = () => host.api.feedsHistory(rules.kind, listCap).then((rows) => (Array.isArray(rows) ? (rows as Row[]) : []));

  return {
    list: () => list,
    subscribe(subscriber: ListSubscriber): Unsubscribe {
      subscribers.add(subscriber);
      if (!started) {
        started = true;
        feed.on(rules.kind, (event) => take(event as Row));
        history().then(merge, () => {}).finally(() => notify());
      } else subscriber(list);
      return () => subscribers.delete(subscriber);
    },
    // The back end relabelled stored rows: the list is read again whole.
    reload(): void {
      history().then(
        (rows) => {
          list = rows;
          order();
          notify();
        },
        () => {},
      );
    },
  };
}

export type ListStore = ReturnType<typeof createListStore>;

// A status read again on its event and on a timer that runs only while somebody is subscribed.
export function createTimedStore(host: FeedHost, fetch: () => Promise<unknown>, subscribeEvent: (refresh: (fresh?: unknown) => void) => void, periodMs: number) {
  let kept: unknown;
  let known = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  let registered = false;
  const subscribers = new Set<(status: unknown, fresh?: unknown) => void>();

  const refresh = (fresh?: unknown) =>
    fetch().then(
      (status) => {
        kept = status;
        known = true;
        for (const subscriber of [...subscribers]) subscriber(status, fresh);
      },
      () => {},
    );

  return {
    subscribe(subscriber: (status: unknown, fresh?: unknown) => void): Unsubscribe {
      subscribers.add(subscriber);
      if (!registered) {
        registered = true;
        subscribeEvent((fresh) => {
          if (subscribers.size > 0) void refresh(fresh);
        });
      }
      if (timer === undefined) {
        void refresh();
        timer = setInterval(() => {
          if (subscribers.size > 0 && host.visible()) void refresh();
        }, periodMs);
      } else if (known) subscriber(kept);
      return () => {
        subscribers.delete(subscriber);
        if (subscribers.size === 0 && timer !== undefined) {
          clearInterval(timer);
          timer = undefined;
        }
      };
    },
  };
}

export type TimedStore = ReturnType<typeof createTimedStore>;

// One request shared by every caller while it is pending or holds a list; an empty or failed answer is not kept.
export function createCoinList(fetch: () => Promise<unknown>) {
  let pending: Promise<unknown[]> | undefined;
  return {
    get(): Promise<unknown[]> {
      pending ??= fetch().then((list) => {
        const rows = Array.isArray(list) ? list : [];
        if (rows.length === 0) pending = undefined;
        return rows;
      });
      pending.catch(() => (pending = undefined));
      return pending;
    },
    reset(): void {
      pending = undefined;
    },
  };
}

// The page's one listener of "feed" events, handing each payload's event to the handlers of its kind.
export function createFeedBus(host: FeedHost) {
  const handlers = new Map<string, Array<(event: unknown) => void>>();
  host.listen("feed", (payload) => {
    const { kind, ev } = (payload ?? {}) as { kind?: unknown; ev?: unknown };
    for (const handler of handlers.get(String(kind)) ?? []) handler(ev);
  });
  return {
    on(kind: string, handler: (event: unknown) => void): void {
      handlers.set(kind, [...(handlers.get(kind) ?? []), handler]);
    },
  };
}

export type FeedBus = ReturnType<typeof createFeedBus>;

const flushPeriodMs = 5000;
const unlockPeriodMs = 60_000;
const liveIdentity = (row: Row) => [row.ts, row.symbol, row.kind, row.window].join("|");

export function createFeedStores(host: FeedHost) {
  let bus: FeedBus | undefined;
  const feed = () => (bus ??= createFeedBus(host));
  const lazy = <T>(make: () => T) => {
    let made: T | undefined;
    return () => (made ??= make());
  };
  const onchain = lazy(() => {
    const store = createListStore(host, feed(), { kind: "onchain", sorted: true });
    feed().on("onchain_relabelled", () => store.reload());
    return store;
  });
  return {
    board: lazy(() => createBoardStore(host)),
    live: lazy(() => createListStore(host, feed(), { kind: "live", identity: liveIdentity, sorted: false })),
    news: lazy(() => createListStore(host, feed(), { kind: "news", sorted: true })),
    onchain,
    flush: lazy(() => createTimedStore(host, () => host.api.feedsFlush(), (refresh) => feed().on("flush", refresh), flushPeriodMs)),
    unlocks: lazy(() => createTimedStore(host, () => host.api.feedsUnlocks(), (refresh) => void host.listen("unlocks", () => refresh()), unlockPeriodMs)),
    unlockCoins: lazy(() => createCoinList(() => host.api.feedsUnlockCoins())),
  };
}

export type FeedStores = ReturnType<typeof createFeedStores>;
