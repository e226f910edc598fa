// The type check holds calls to the back end's command table and reads replies as its types: each line marked
// below must fail it, and the build (tsc) fails when one of them no longer does.
import { describe, expect, it } from "vitest";
import { typedInvoke } from "./api";

describe("command typings", () => {
  it("let through only the table's names and keys, with the arguments a command needs", async () => {
    const calls: unknown[] = [];
    const invoke = typedInvoke(async (cmd, args) => void calls.push([cmd, args]));
    await invoke("kv_get", { key: "ui:state" });
    await invoke("candles", { symbol: "BTCUSDT", tfMin: 5 });
    await invoke("ping");
    // @ts-expect-error a misspelled command name
    await invoke("kv_gett", { key: "ui:state" });
    // @ts-expect-error a misspelled argument key
    await invoke("kv_get", { kee: "ui:state" });
    // @ts-expect-error an argument of the wrong type
    await invoke("candles", { symbol: "BTCUSDT", tfMin: "5" });
    // @ts-expect-error a required argument left out
    await invoke("kv_get");
    // @ts-expect-error arguments to a command that takes none
    await invoke("ping", { now: 1 });
    expect(calls.length).toBe(8);
  });

  it("answer with the command's reply type, which needs no cast", async () => {
    const settings = { session_off_ms: 5, retention_days: 3, max_symbols: 30 };
    const invoke = typedInvoke(async (cmd) => (cmd === "kv_get" ? null : settings));
    const offset: number = (await invoke("get_settings")).session_off_ms;
    const stored: string | null = await invoke("kv_get", { key: "ui:state" });
    // @ts-expect-error a text reply that may be null read as text alone
    const text: string = await invoke("kv_get", { key: "ui:state" });
    // @ts-expect-error a key the record does not have
    const missing = (await invoke("get_settings")).session;
    expect([offset, stored, text, missing]).toEqual([5, null, null, undefined]);
  });
});
