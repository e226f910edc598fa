// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { UpdateOffer } from "./update_offer";

// An offer whose install waits until the test ends it, answered Update or Cancel in the dialog.
async function offered(answer: { notes?: string; install?: "hang" | "fail" } = {}, choose: "Update" | "Cancel" = "Update") {
  const calls: string[] = [];
  const invoke = (async (cmd: string) => {
    calls.push(cmd);
    if (cmd === "update_check") return { available: true, version: "2.1.0", current: "2.0.0", notes: answer.notes ?? "" };
    if (answer.install === "fail") throw new Error("disk full");
    return new Promise(() => {});
  }) as unknown as Invoke;
  const offer = new UpdateOffer(invoke);
  const checked = offer.check();
  const asked = await vi.waitFor(() => document.querySelector(".modal p") ?? Promise.reject(new Error("not asked yet")));
  const question = asked.textContent ?? "";
  [...document.querySelectorAll("button")].find((b) => b.textContent === choose)?.click();
  // the answer is taken once the dialog is gone
  await vi.waitFor(() => expect(document.querySelector(".modal")).toBeNull());
  if (choose === "Update") await vi.waitFor(() => expect(calls).toContain("update_install"));
  return { offer, calls, question, checked };
}

const box = () => document.querySelector<HTMLElement>(".upd");
const shown = () => ({ width: box()?.querySelector<HTMLElement>(".upd-fill")?.style.width ?? "", text: box()?.querySelector("span")?.textContent });

describe("the update offer", () => {
  afterEach(() => document.body.replaceChildren());

  it("asks with the notes, then follows the download's progress in its box", async () => {
    const { offer, question, calls } = await offered({ notes: " faster charts " });
    expect(question).toBe("Kestrune 2.1.0 is out (you have 2.0.0). What's new: faster charts Update now? It takes a minute, then Kestrune restarts.");
    expect(calls).toEqual(["update_check", "update_install"]);
    expect(shown()).toEqual({ width: "", text: "starting…" });
    const steps: Array<[Parameters<UpdateOffer["progress"]>[0], { width: string; text: string }]> = [
      [{ got: 250, total: 1000 }, { width: "25%", text: "25%" }],
      [{ got: 2000, total: 1000 }, { width: "100%", text: "100%" }],
      [{ got: 3_450_000 }, { width: "100%", text: "3.5 MB" }],
      [{ done: true }, { width: "100%", text: "installing…" }],
    ];
    for (const [progress, want] of steps) {
      offer.progress(progress);
      expect(shown(), JSON.stringify(progress)).toEqual(want);
    }
  });

  it("leaves out blank notes, and does nothing when declined", async () => {
    const { offer, question, calls } = await offered({ notes: "   " }, "Cancel");
    expect(question).toBe("Kestrune 2.1.0 is out (you have 2.0.0). Update now? It takes a minute, then Kestrune restarts.");
    expect(calls).toEqual(["update_check"]);
    offer.progress({ got: 1, total: 2 });
    expect(box()).toBeNull();
  });

  it("drops the box when the install fails, and later progress reaches nothing", async () => {
    const { offer, checked } = await offered({ install: "fail" });
    await checked;
    expect(box()).toBeNull();
    expect(document.body.textContent).toContain("disk full");
    offer.progress({ done: true });
    expect(box()).toBeNull();
  });
});
