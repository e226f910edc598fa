// The type check holds calls to the back end's command table: each line marked below must fail it, and the
// build (tsc) fails when one of them no longer does.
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
});
