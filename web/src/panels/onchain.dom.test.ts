// @vitest-environment happy-dom
// The coin's "Onchain" panel against a fake feed host: its history per symbol, its filters and fresh alerts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeHost } from "../overview/fake_host.testing";
import { onchainAlert } from "../overview/onchain_fixture.testing";
import { createFeedStores, type Row } from "../overview/stores";
import { defaultState } from "../shell/ui_state";
import { OnchainPanel } from "./onchain";

const settle = () => vi.advanceTimersByTimeAsync(0);
const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
const chip = (panel: OnchainPanel, label: string) => [...panel.el.querySelectorAll("button")].find((el) => el.textContent === label) as HTMLElement;

function rig(history: (args: Record<string, unknown>) => unknown) {
  const fake = fakeHost({ feeds_history: (args) => (args.symbol === undefined ? [] : history(args)) });
  const doc = defaultState();
  const saveSoon = vi.fn();
  const panel = new OnchainPanel({ host: fake.host, stores: createFeedStores(fake.host), doc: () => doc, saveSoon });
  document.body.append(panel.el);
  return { ...fake, doc, saveSoon, panel };
}

const coinCalls = (called: (cmd: string) => Array<{ args: Record<string, unknown> }>) => called("feeds_history").filter((call) => call.args.symbol !== undefined);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
  vi.setSystemTime(Date.UTC(2026, 11, 19, 12, 0));
  document.body.innerHTML = "";
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("onchain panel", () => {
  it("loads the coin's history newest first, counts with a + at 200, and filters by size and contracts", async () => {
    const many = Array.from({ length: 200 }, (_, index) => onchainAlert({ symbol: "ETHUSDT", ts: Date.now() - index * 1000, severity: index === 0 ? "high" : "minor" }));
    const { panel, called, doc, saveSoon } = rig(() => [...many].reverse());
    panel.setSymbol("ETHUSDT");
    expect(coinCalls(called)).toHaveLength(0);
    panel.show();
    await settle();
    expect(coinCalls(called)[0]!.args).toEqual({ kind: "onchain", symbol: "ETHUSDT", limit: 200, hideContracts: true });
    expect(panel.el.querySelector(".psub")?.textContent).toBe("$ETH · 200+ alerts · last 30 days");
    expect(panel.el.querySelectorAll(".oc-card")).toHaveLength(200);
    expect(panel.el.querySelector(".oc-card")?.classList.contains("sev-high")).toBe(true);
    expect(panel.el.querySelector(".ow-coin")).toBeNull();

    chip(panel, "High").click();
    expect(doc.ocpSev).toBe("high");
    expect(saveSoon).toHaveBeenCalled();
    expect(panel.el.querySelector(".psub")?.textContent).toBe("$ETH · 1+ alert · last 30 days");
    expect(chip(panel, "Contracts").title).toBe("Also show smaller moves through contracts (DEX pools, routers, bridges); HIGH ones always show");
    chip(panel, "Contracts").click();
    await settle();
    expect(doc.ocpContracts).toBe(true);
    expect(coinCalls(called).at(-1)!.args.hideContracts).toBe(false);
  });

  it("shows a high contract alert with Contracts off and says when held alerts all fail the filters", async () => {
    const { panel } = rig(() => [
      onchainAlert({ kind: "contract", severity: "high" }),
      onchainAlert({ kind: "contract", severity: "medium" }),
      onchainAlert({ kind: "deposit", severity: "minor", ts: Date.now() - 3_600_000 }),
    ]);
    panel.setSymbol("ETHUSDT");
    panel.show();
    await settle();
    expect(texts(panel.el, ".oc-kind")).toEqual(["VIA CONTRACT", "TO BINANCE COLD"]);
    chip(panel, "Medium+").click();
    expect(texts(panel.el, ".oc-kind")).toEqual(["VIA CONTRACT"]);
    expect(texts(panel.el, ".oc-foot .oc-sev")).toEqual(["HIGH"]);
    const quiet = rig(() => [onchainAlert({ kind: "contract", severity: "medium" })]).panel;
    quiet.setSymbol("ETHUSDT");
    quiet.show();
    await settle();
    expect(quiet.el.querySelector(".ow-empty")?.textContent).toBe("None match these filters (size, Contracts).");
    expect(quiet.el.querySelector(".psub")?.textContent).toBe("$ETH · no alerts · last 30 days");
  });

  it("drops the late answer of an older load and puts a fresh alert of its coin on top", async () => {
    const answers: Array<{ symbol: unknown; pending: ReturnType<typeof deferred<Row[]>> }> = [];
    const { panel, push } = rig((args) => {
      const pending = deferred<Row[]>();
      answers.push({ symbol: args.symbol, pending });
      return pending.promise;
    });
    panel.show();
    panel.setSymbol("BTCUSDT");
    panel.setSymbol("ETHUSDT");
    // the store's own first read lands too, and makes the attached panel load again
    await settle();
    for (const { symbol, pending } of answers) if (symbol === "ETHUSDT") pending.resolve([]);
    await settle();
    answers[0]!.pending.resolve([onchainAlert({ symbol: "BTCUSDT" })]);
    await settle();
    expect(panel.el.querySelector(".psub")?.textContent).toBe("$ETH · no alerts · last 30 days");
    expect(panel.el.querySelector(".ow-empty")?.textContent).toMatch(/^No large onchain transfers of \$ETH yet\./);

    push("feed", { kind: "onchain", ev: onchainAlert({ symbol: "BTCUSDT" }) });
    expect(panel.el.querySelectorAll(".oc-card")).toHaveLength(0);
    const fresh = onchainAlert({ symbol: "ETHUSDT", kind: "burn" });
    push("feed", { kind: "onchain", ev: fresh });
    push("feed", { kind: "onchain", ev: fresh });
    expect(texts(panel.el, ".oc-kind")).toEqual(["BURN"]);
    expect(panel.el.querySelector(".oc-card")?.classList.contains("fresh")).toBe(true);
    expect(panel.el.querySelector(".ow-empty")).toBeNull();
    expect(panel.el.querySelector(".psub")?.textContent).toBe("$ETH · 1 alert · last 30 days");
  });

  it("says a failed history read only while it holds nothing", async () => {
    let fail = true;
    const { panel, push } = rig(() => {
      if (fail) throw "store closed";
      return [onchainAlert()];
    });
    panel.setSymbol("ETHUSDT");
    panel.show();
    await settle();
    expect(panel.el.querySelector(".ow-empty")?.textContent).toBe("Could not read the onchain alerts");
    fail = false;
    push("feed", { kind: "onchain_relabelled", ev: {} });
    await settle();
    expect(panel.el.querySelectorAll(".oc-card")).toHaveLength(1);
    fail = true;
    panel.setSymbol("ETHUSDT");
    await settle();
    expect(panel.el.querySelectorAll(".oc-card")).toHaveLength(1);
    expect(panel.el.querySelector(".ow-empty")).toBeNull();
  });
});
