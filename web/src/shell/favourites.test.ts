import { describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { Favourites } from "./favourites";
import { defaultState, newTab } from "./ui_state";

const storedWith = (symbols: string[], favs: string[] = []) =>
  JSON.stringify({ v: 1, tabs: symbols.map((symbol) => newTab(symbol)), watch: { favs } });

function rig(answers: Record<string, unknown>, fail: string[] = []) {
  const removed: string[] = [];
  const doc = defaultState();
  doc.tabs = [newTab("BTCUSDT"), { ...newTab("SOLUSDT"), kind: "overview" }];
  doc.watch.favs = ["ETHUSDT"];
  const invoke = (async (cmd: string, args?: { key?: string; symbol?: string }) => {
    if (fail.includes(cmd)) throw "unavailable";
    if (cmd === "remove_symbol") return removed.push(args!.symbol!);
    if (cmd === "kv_get") return answers[args!.key!] ?? null;
    if (cmd === "add_symbol") return answers.add_symbol;
    return answers[cmd];
  }) as unknown as Invoke;
  const refresh = vi.fn();
  return { favourites: new Favourites({ invoke, doc: () => doc, saveSoon: () => {}, refresh }), removed, doc, refresh };
}

describe("pruning the streamed symbols", () => {
  const streamed = ["BTCUSDT", "ETHUSDT", "SOLUSDT", "ADAUSDT", "XRPUSDT", "DOGEUSDT", "LINKUSDT"];
  const alerts = [{ symbol: "XRPUSDT", enabled: true }, { symbol: "LINKUSDT", enabled: false }];

  it("keeps both stored documents' tabs and favourites and the enabled alerts", async () => {
    // a phone prunes while the desktop window has an ADAUSDT tab and a DOGEUSDT favourite
    const { favourites, removed, refresh } = rig({
      watchlist: streamed, alerts_list: alerts, "ui:state": storedWith(["ADAUSDT"], ["DOGEUSDT"]), "ui:state:remote": null,
    });
    await favourites.pruneWatchlist();
    expect(removed).toEqual(["SOLUSDT", "LINKUSDT"]);
    expect(refresh).toHaveBeenCalled();
  });

  it.each([["watchlist"], ["alerts_list"], ["kv_get"]])("prunes nothing when %s fails", async (cmd) => {
    const { favourites, removed } = rig({ watchlist: streamed, alerts_list: alerts }, [cmd]);
    await favourites.pruneWatchlist();
    expect(removed).toEqual([]);
  });

  it("prunes nothing when a stored document is not readable", async () => {
    const { favourites, removed } = rig({ watchlist: streamed, alerts_list: alerts, "ui:state": "{not json" });
    await favourites.pruneWatchlist();
    expect(removed).toEqual([]);
  });
});

describe("favourites", () => {
  it("adds a symbol once the back end streams it, and keeps the list when it refuses", async () => {
    const { favourites, doc } = rig({ add_symbol: {} });
    await favourites.addFav("SOLUSDT");
    await favourites.addFav("SOLUSDT");
    expect(doc.watch.favs).toEqual(["ETHUSDT", "SOLUSDT"]);
    const refused = rig({}, ["add_symbol"]);
    await expect(refused.favourites.addFav("SOLUSDT")).rejects.toBe("unavailable");
    expect(refused.doc.watch.favs).toEqual(["ETHUSDT"]);
    expect(refused.favourites.isFav("SOLUSDT")).toBe(false);
  });
});
