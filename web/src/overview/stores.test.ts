import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeHost } from "./fake_host.testing";
import { createFeedStores, listCap, type Row } from "./stores";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);
const live = (ts: number, symbol = "BTCUSDT") => ({ ts, symbol, kind: "price", window: "1m", value: 3 });
const news = (id: string, ts: number) => ({ id, ts, src: "tg", title: id });

describe("list stores", () => {
  it("show a live event that came while the history was asked for once, at the top", async () => {
    const history = deferred<unknown>();
    const fake = fakeHost({ feeds_history: () => history.promise });
    const store = createFeedStores(fake.host).live();
    const seen: Array<[Row[], Row | undefined]> = [];
    store.subscribe((list, fresh) => seen.push([[...list], fresh]));
    fake.push("feed", { kind: "live", ev: live(30) });
    history.resolve([live(30), live(20), live(10)]);
    await settle();
    expect(store.list().map((row) => row.ts)).toEqual([30, 20, 10]);
    expect(seen.map(([, fresh]) => fresh?.ts)).toEqual([30, undefined]);
    expect(fake.called("feeds_history")).toEqual([{ cmd: "feeds_history", args: { kind: "live", limit: 300 } }]);
    const later = vi.fn();
    store.subscribe(later);
    expect(later).toHaveBeenCalledWith(store.list());
    expect(fake.called("feeds_history")).toHaveLength(1);
  });

  it("never double a news id, keep news sorted by time and cap every list at 300", async () => {
    const fake = fakeHost({ feeds_history: () => [news("b", 50), news("a", 10), ...Array.from({ length: 400 }, (_, i) => news(`old${i}`, 5))] });
    const store = createFeedStores(fake.host).news();
    store.subscribe(() => {});
    fake.push("feed", { kind: "news", ev: news("a", 10) });
    fake.push("feed", { kind: "news", ev: news("c", 30) });
    fake.push("feed", { kind: "news", ev: news("c", 30) });
    await settle();
    const list = store.list();
    expect(list.slice(0, 3).map((row) => row.id)).toEqual(["b", "c", "a"]);
    expect(new Set(list.map((row) => row.id)).size).toBe(list.length);
    expect(list).toHaveLength(listCap);
  });

  it("read the on-chain history again when the back end relabels it, and keep the list on a failed history", async () => {
    let answer: unknown[] = [{ id: 1, ts: 1 }];
    const fake = fakeHost({ feeds_history: () => answer });
    const store = createFeedStores(fake.host).onchain();
    const fresh = vi.fn();
    store.subscribe(fresh);
    await settle();
    answer = [{ id: 1, ts: 1, label: "new" }, { id: 2, ts: 2 }];
    fake.push("feed", { kind: "onchain_relabelled", ev: {} });
    await settle();
    expect(store.list()).toEqual([{ id: 2, ts: 2 }, { id: 1, ts: 1, label: "new" }]);
    fake.answers.feeds_history = () => Promise.reject("down");
    fake.push("feed", { kind: "onchain_relabelled", ev: {} });
    await settle();
    expect(store.list()).toHaveLength(2);
    expect(fake.called("feeds_history")).toHaveLength(3);
  });
});

describe("timed stores", () => {
  it("refresh on their event and timer only while somebody listens, the timer starting again with a refresh", async () => {
    const fake = fakeHost({ feeds_flush: () => ({ market_pct: 1 }), feeds_unlocks: () => [] });
    const stores = createFeedStores(fake.host);
    const first = vi.fn();
    const stop = stores.flush().subscribe(first);
    await settle();
    expect(first).toHaveBeenCalledWith({ market_pct: 1 }, undefined);
    fake.push("feed", { kind: "flush", ev: { id: "x" } });
    await settle();
    expect(first).toHaveBeenLastCalledWith({ market_pct: 1 }, { id: "x" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.called("feeds_flush")).toHaveLength(4);
    stop();
    fake.push("feed", { kind: "flush", ev: { id: "y" } });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.called("feeds_flush")).toHaveLength(4);
    const second = vi.fn();
    stores.flush().subscribe(second);
    expect(second).not.toHaveBeenCalled();
    await settle();
    expect(fake.called("feeds_flush")).toHaveLength(5);

    const stopUnlocks = stores.unlocks().subscribe(() => {});
    fake.push("unlocks", null);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.called("feeds_unlocks")).toHaveLength(3);
    stopUnlocks();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fake.called("feeds_unlocks")).toHaveLength(3);
  });

  it("share one unlock coin request, keeping neither an empty nor a failed answer", async () => {
    let answer: () => unknown = () => [];
    const fake = fakeHost({ feeds_unlock_coins: () => answer() });
    const coins = createFeedStores(fake.host).unlockCoins();
    expect(await coins.get()).toEqual([]);
    answer = () => Promise.reject("busy");
    await expect(coins.get()).rejects.toBe("busy");
    answer = () => [{ slug: "a" }];
    const [one, two] = await Promise.all([coins.get(), coins.get()]);
    expect(one).toBe(two);
    await coins.get();
    expect(fake.called("feeds_unlock_coins")).toHaveLength(3);
    coins.reset();
    await coins.get();
    expect(fake.called("feeds_unlock_coins")).toHaveLength(4);
  });
});

describe("board poll", () => {
  it("asks every 2 s while its page is attached and visible, and stops once it is gone", async () => {
    let attached = true;
    let visible = true;
    const fake = fakeHost({ feeds_board: () => ({ ts: 1, rows: [], connected: true }) });
    fake.host.visible = () => visible;
    const board = createFeedStores(fake.host).board();
    const seen = vi.fn();
    board.subscribe(seen);
    board.startPoll(() => attached);
    board.startPoll(() => attached);
    await vi.advanceTimersByTimeAsync(4_100);
    expect(fake.called("feeds_board")).toHaveLength(3);
    visible = false;
    await vi.advanceTimersByTimeAsync(4_000);
    expect(fake.called("feeds_board")).toHaveLength(3);
    visible = true;
    attached = false;
    await vi.advanceTimersByTimeAsync(6_000);
    expect(fake.called("feeds_board")).toHaveLength(3);
    expect(seen).toHaveBeenCalledTimes(3);
    const late = vi.fn();
    board.subscribe(late);
    expect(late).toHaveBeenCalledWith({ ts: 1, rows: [], connected: true });
    board.startPoll(() => true);
    await settle();
    expect(fake.called("feeds_board")).toHaveLength(4);
  });
});
