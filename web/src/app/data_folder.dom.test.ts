// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import type { Invoke } from "../transport/api";
import { dataFolderBlock } from "./data_folder";
import { typedConfirm } from "./typed_confirm";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const action = () => document.querySelector<HTMLButtonElement>(".modal-foot button.active")!;
const box = () => document.querySelector<HTMLInputElement>(".typed-confirm input")!;
const type = (text: string) => {
  box().value = text;
  box().dispatchEvent(new Event("input"));
};
const key = (name: string) => box().dispatchEvent(new KeyboardEvent("keydown", { key: name }));
const buttonOf = (root: ParentNode, text: string) => [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;

afterEach(() => document.body.replaceChildren());

describe("typed confirmation", () => {
  it("enables its action only for the exact word, trimmed", () => {
    void typedConfirm("Delete?", ["gone for good"], "DELETE", "Delete everything");
    const states = ["", "delete", "DELET", "DELETE ", " DELETE", "DELETEX"].map((text) => {
      type(text);
      return [text, !action().disabled];
    });
    expect(states).toEqual([["", false], ["delete", false], ["DELET", false], ["DELETE ", true], [" DELETE", true], ["DELETEX", false]]);
    expect(document.activeElement).toBe(box());
  });

  it("confirms with Enter once enabled, and refuses with Escape, Cancel, the cross or the backdrop", async () => {
    const ways: Array<[string, () => void, boolean]> = [
      ["Enter while disabled, then typed", () => { key("Enter"); type("DELETE"); key("Enter"); }, true],
      ["Escape", () => key("Escape"), false],
      ["Cancel", () => buttonOf(document, "Cancel").click(), false],
      ["cross", () => document.querySelector<HTMLButtonElement>(".modal-head button")!.click(), false],
      ["backdrop", () => document.querySelector(".backdrop")!.dispatchEvent(new MouseEvent("mousedown")), false],
    ];
    for (const [name, act, expected] of ways) {
      const answer = typedConfirm("Delete?", [], "DELETE", "Delete");
      act();
      expect(await answer, name).toBe(expected);
      expect(document.querySelector(".backdrop"), name).toBeNull();
    }
  });
});

describe("data folder block", () => {
  function block(info: unknown) {
    const calls: string[] = [];
    const invoke = (async (cmd: string) => {
      calls.push(cmd);
      if (cmd === "data_info") return info;
      if (cmd === "data_wipe_legacy") return ["/old/a", "/old/b"];
      return null;
    }) as unknown as Invoke;
    const el = dataFolderBlock(invoke, () => void calls.push("storage cleared"));
    document.body.append(el);
    return { el, calls };
  }

  it("disables the legacy removal when no older folder exists", async () => {
    const { el } = block({ current: { path: "/data/kestrune", bytes: 2_500_000 }, legacy: [] });
    await settle();
    const remove = buttonOf(el, "Remove legacy data…");
    expect([remove.disabled, remove.title, el.textContent?.includes("No data from older versions found."), el.textContent?.includes("Size: 2.5 MB")])
      .toEqual([true, "No data from older versions found", true, true]);
  });

  it("empties the page's storage before it clears the folder, and deletes legacy folders behind the typed word", async () => {
    const { el, calls } = block({ current: { path: "/data/kestrune", bytes: 1000 }, legacy: [{ path: "/old/a", bytes: 2000 }, { path: "/old/b", bytes: 3000 }] });
    await settle();
    buttonOf(el, "Clear all data…").click();
    type("DELETE");
    action().click();
    await settle();
    buttonOf(el, "Remove legacy data…").click();
    expect([...document.querySelectorAll(".typed-confirm p")].map((p) => p.textContent)).toEqual([
      "This permanently deletes these folders from older versions, including the folders themselves (5 KB):",
      "/old/a (2 KB)", "/old/b (3 KB)", "The data Kestrune uses now is not touched.",
    ]);
    type("DELETE");
    action().click();
    await settle();
    expect(calls).toEqual(["data_info", "storage cleared", "data_wipe_current", "data_wipe_legacy", "data_info"]);
    expect(document.querySelector(".toast")?.textContent).toBe("Deleted 2 legacy folders");
  });

  it("says why the folder is unknown", async () => {
    const invoke = (async () => {
      throw "no data folder";
    }) as unknown as Invoke;
    const el = dataFolderBlock(invoke);
    await settle();
    expect(el.textContent).toBe("Data folder info unavailable: no data folder");
  });
});
