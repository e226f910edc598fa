// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { freshStoreLabel, offerFreshStore } from "./store_trouble";

const reason = "cannot open the market store /d/tallowmere.db: file is not a database";

// The offer for a store that did (or did not) open, answered with `choose` when asked; the move may fail.
async function offered(trouble: string | null, choose: string, moveFails = false) {
  const calls: string[] = [];
  const invoke = (async (cmd: string) => {
    calls.push(cmd);
    if (cmd === "store_trouble") return trouble;
    if (moveFails) throw new Error("cannot move the market store /d/tallowmere.db aside: Permission denied");
    return null;
  }) as unknown as Invoke;
  const done = offerFreshStore(invoke);
  let question = "";
  if (trouble) {
    const asked = await vi.waitFor(() => document.querySelector(".modal p") ?? Promise.reject(new Error("not asked yet")));
    question = asked.textContent ?? "";
    [...document.querySelectorAll("button")].find((b) => b.textContent === choose)?.click();
  }
  await done;
  return { calls, question };
}

describe("the offer of a fresh market store", () => {
  afterEach(() => document.body.replaceChildren());

  it("says why the store did not open and moves it aside when asked", async () => {
    const { calls, question } = await offered(reason, freshStoreLabel);
    expect(question).toBe(
      `Kestrune could not open its market store, so it runs without market data: ${reason}. ` +
        "Move the file aside (it is kept beside it, renamed) and restart with a fresh store?",
    );
    expect(calls).toEqual(["store_trouble", "store_move_aside"]);
  });

  it("asks nothing of a store that opened, and moves nothing when declined", async () => {
    expect((await offered(null, freshStoreLabel)).calls).toEqual(["store_trouble"]);
    expect(document.querySelector(".modal")).toBeNull();
    expect((await offered(reason, "Cancel")).calls).toEqual(["store_trouble"]);
  });

  it("tells a move that failed", async () => {
    await offered(reason, freshStoreLabel, true);
    expect(document.body.textContent).toContain(
      "Could not move the market store aside: cannot move the market store /d/tallowmere.db aside: Permission denied",
    );
  });
});
