// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { flagText, MetricsPanel, panelCard, type PanelClient } from "./metrics_panel";

const card = (extra: Record<string, unknown> = {}) => ({
  available: true, price: "0.01234", price_quality: { q: "exact", note: "" }, change_24h: "+4.2%", change_positive: true,
  score: null, badges: [{ cls: "short", text: "Crowded short" }], flags: [{ sev: "red", text: "🔥️ Funding at an extreme" }],
  rows: [
    { label: "Open interest", value: "$1.2M", flag: false, quality: "derived", note: "from hourly OI" },
    { label: "Market cap", value: "–", flag: true, quality: "missing", note: "" },
  ],
  warnings: [], fixes: ["one"], quirks: ["two"], ...extra,
});

// A client whose loads wait until the test lets them end.
function gatedClient() {
  const calls: string[] = [];
  const gates: Array<() => void> = [];
  const gated = (name: string, reply: unknown) => () => {
    calls.push(name);
    return new Promise<unknown>((resolve) => gates.push(() => resolve(reply)));
  };
  const client: PanelClient = { panel: gated("panel", card()), panelSeries: gated("series", { funding: [[100, 0.01]], oi: [] }) };
  const open = async () => {
    while (gates.length) gates.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { client, calls, open };
}

function panel(client: PanelClient, options: { minis?: boolean; now?: () => number } = {}) {
  const host = {
    client, session: () => 7, symbol: () => "PEPEUSDT", minisOn: () => options.minis ?? false, timeLabel: (t: number) => `t${t}`,
    panel: document.createElement("div"), minis: document.createElement("div"), tip: document.createElement("div"), now: options.now,
  };
  return { loader: new MetricsPanel(host), host };
}

describe("panel loads", () => {
  it("folds three refreshes during a load into one more load", async () => {
    const { client, calls, open } = gatedClient();
    const { loader } = panel(client);
    void loader.refresh();
    void loader.refresh();
    void loader.refresh();
    void loader.refresh();
    expect(calls).toEqual(["panel"]);
    await open();
    expect(calls).toEqual(["panel", "panel"]);
    await open();
    expect(calls).toEqual(["panel", "panel"]);
  });

  it("loads on a throttled request only when the last load ended at least 1200 ms ago", async () => {
    let clock = 10_000;
    const { client, calls, open } = gatedClient();
    const { loader } = panel(client, { now: () => clock });
    void loader.refresh();
    await open();
    clock += 800;
    loader.throttled();
    expect(calls).toHaveLength(1);
    clock += 500;
    loader.throttled();
    expect(calls).toHaveLength(2);
    await open();
  });

  it("draws the minis after the card when they are on, and puts a failure's text in place of the card", async () => {
    const { client, calls, open } = gatedClient();
    const { loader, host } = panel(client, { minis: true });
    void loader.refresh();
    await open();
    await open();
    expect(calls).toEqual(["panel", "series"]);
    expect(host.minis.textContent).toContain("Funding settlements (%)");
    expect(host.minis.textContent).toContain("no open-interest history (Binance keeps ~30 days)");
    const failing = panel({ panel: async () => card(), panelSeries: async () => { throw new Error("no session 7"); } }, { minis: true });
    await failing.loader.refresh();
    expect(failing.host.panel.textContent).toBe("no session 7");
    loader.reset();
    expect([host.panel.textContent, host.minis.childElementCount]).toEqual(["Loading metrics…", 0]);
  });

  it("drops a card that answers after its session was replaced and loads the new session's", async () => {
    const asked: number[] = [];
    let session = 7;
    let answer: (card: unknown) => void = () => {};
    const client: PanelClient = {
      panel: (id) => (asked.push(id), new Promise((resolve) => (answer = resolve))),
      panelSeries: async () => ({ funding: [], oi: [] }),
    };
    const { loader, host } = panel(client);
    host.session = () => session;
    void loader.refresh();
    session = 8;
    answer(card({ price: "old" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([asked, host.panel.textContent]).toEqual([[7, 8], ""]);
    answer(card({ price: "new" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.panel.querySelector(".bt-price")!.textContent).toBe("new");
  });
});

describe("panel card", () => {
  it("shows a flag without its leading emoji and blank, and the default explanation of a missing value without a note", () => {
    const box = panelCard(card(), "PEPEUSDT");
    expect(box.querySelector(".bt-flag")!.textContent).toBe("Funding at an extreme");
    const tags = [...box.querySelectorAll(".bt-rows .bt-q")].map((tag) => tag.getAttribute("title"));
    expect(tags).toEqual(["derived: from hourly OI", "missing: Not available for this time. Left empty, never filled with a current value"]);
    expect(box.querySelector(".bt-change .bt-q")!.getAttribute("title")).toBe("exact: Exchange data as it stood at the cursor");
    expect(box.querySelector(".bt-hot")!.textContent).toBe("–");
    expect([flagText("⚠️ ZWJ👨‍👩‍👧 x"), flagText("plain 🔥")]).toEqual(["ZWJ👨‍👩‍👧 x", "plain 🔥"]);
  });

  it("shows the partial pill and the summary that begins with Only when there is no score", () => {
    const score = { score: null, label: "", used: 3, total: 6, components: [{ name: "Funding", used: true, points: 12.34, max: 20, why: "" }, { name: "L/S", used: false, points: 0, max: 15, why: "no ratio history" }] };
    const box = panelCard(card({ score }), null);
    expect(box.querySelector(".bt-score")!.textContent).toBe("Stress score: partial 3/6");
    expect(box.querySelector(".bt-scorebox summary")!.textContent).toBe("Only 3 of 6 components are available, so there is no score or label (scores built from fewer inputs are not comparable)");
    expect([...box.querySelectorAll(".bt-comp")].map((item) => item.textContent)).toEqual(["Funding: 12.3 / 20", "L/S: not available (no ratio history)"]);
    const full = panelCard(card({ score: { ...score, score: 80, label: "High", used: 6 } }), null);
    expect(full.querySelector(".bt-score")!.textContent).toBe("Stress score 80/100 · High");
    expect(full.querySelector(".bt-scorebox summary")!.textContent).toBe("Built from all 6 components");
  });

  it("explains an unavailable panel and cuts the warnings after four", () => {
    expect(panelCard({ available: false, reason: "Listed on Bitunix only: no futures metrics" }, "X").textContent).toBe("Listed on Bitunix only: no futures metrics");
    expect(panelCard({ available: false }, "X").textContent).toBe("No data panel for this session.");
    const box = panelCard(card({ warnings: ["a", "b", "c", "d", "e"] }), "X");
    expect(box.querySelector(".bt-warn")!.textContent).toBe("Some fields unavailable: a; b; c; d…");
    expect(panelCard(card({ price: "<b>1</b>" }), "X").querySelector("b.bt-price, .bt-price b")).toBeNull();
  });
});
