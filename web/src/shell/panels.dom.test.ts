// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { elem } from "./elem";
import { PageBus } from "./page_bus";
import { SidePanels, panelKinds, sidePanelKinds, type PanelKind } from "./panels";
import { DockWorkspace } from "./workspace";

const invoke = (() => Promise.resolve(null)) as never;

// Panels that note every step of their views' lives in `log`, each view numbered by its mount.
function recordingKinds(log: string[]): PanelKind[] {
  let mounts = 0;
  return ["watch", "stats", "tape", "dom"].map((id) => ({
    id, title: id.toUpperCase(), icon: "chart", name: id,
    mount: () => {
      const name = `${id}#${++mounts}`;
      log.push(`mount ${name}`);
      return {
        el: elem("div", { text: `${name} body` }),
        show: () => void log.push(`show ${name}`),
        hide: () => void log.push(`hide ${name}`),
        dispose: () => void log.push(`dispose ${name}`),
      };
    },
  }));
}

function dock<Events>(kinds: readonly PanelKind<Events>[], bus = new PageBus<Events>()) {
  const host = elem("div");
  host.getBoundingClientRect = () => ({ left: 0, top: 0, right: 1200, bottom: 800, width: 1200, height: 800 }) as DOMRect;
  document.body.replaceChildren(host);
  const panels = new SidePanels(kinds, { invoke, bus });
  const ws: DockWorkspace = new DockWorkspace(host, () => {}, () => panels.sync(ws), "chart");
  ws.register({ id: "chart", title: "CHART", icon: "chart", el: elem("div") });
  panels.register(ws);
  return { host, ws };
}

describe("side panels", () => {
  it("mount when first shown, hide behind another tab, and dispose when closed; a panel opened again mounts afresh", () => {
    const log: string[] = [];
    const { host, ws } = dock(recordingKinds(log));
    // the default layout: the chart, watch in front of stats, tape; dom closed
    ws.setLayout(undefined);
    expect(log.splice(0)).toEqual(["mount watch#1", "show watch#1", "mount tape#2", "show tape#2"]);
    expect(host.textContent).toContain("watch#1 body");

    ws.open("stats");
    expect(log.splice(0)).toEqual(["hide watch#1", "mount stats#3", "show stats#3"]);
    ws.open("watch");
    expect(log.splice(0)).toEqual(["show watch#1", "hide stats#3"]);

    ws.close("tape");
    expect(log.splice(0)).toEqual(["hide tape#2", "dispose tape#2"]);
    ws.close("stats");
    expect(log.splice(0)).toEqual(["dispose stats#3"]);
    // opened again, tape joins the group beside the chart, in front of watch
    ws.open("tape");
    expect(log.splice(0)).toEqual(["hide watch#1", "mount tape#4", "show tape#4"]);
    expect(host.textContent).toContain("tape#4 body");

    // another chart tab's layout: the default again, watch in front and tape in a group of its own
    ws.setLayout(undefined);
    expect(log.splice(0)).toEqual(["show watch#1"]);
    expect(ws.isOpen("stats")).toBe(true);
  });

  it("mount a row's view only when its panel is shown, from the page's last event, and drop its listeners on close", () => {
    const bus = new PageBus<{ symbol: string; trade: number }>();
    const log: string[] = [];
    let mounts = 0;
    const { host, ws } = dock(sidePanelKinds<{ symbol: string; trade: number }>({
      dom: (context) => {
        const view = { el: elem("div", { text: `book #${++mounts}` }), dispose: () => void log.push("dispose") };
        context.follow("symbol", (symbol) => void log.push(`symbol ${symbol}`));
        context.listen("trade", (price) => void log.push(`trade ${price}`));
        return view;
      },
    }), bus);
    bus.emit("symbol", "BTCUSDT");
    // the default layout leaves the DOM closed: nothing is built and nothing listens
    ws.setLayout(undefined);
    bus.emit("trade", 1);
    expect([mounts, log.splice(0)]).toEqual([0, []]);
    ws.open("dom");
    bus.emit("trade", 2);
    expect([mounts, log.splice(0)]).toEqual([1, ["symbol BTCUSDT", "trade 2"]]);
    expect(host.textContent).toContain("book #1");
    ws.close("dom");
    bus.emit("symbol", "ETHUSDT");
    bus.emit("trade", 3);
    expect(log.splice(0)).toEqual(["dispose"]);
    expect(host.textContent).not.toContain("book #1");
  });

  it("say plainly that a panel without a built view is not part of this build", () => {
    const { host, ws } = dock(panelKinds);
    ws.setLayout(undefined);
    ws.open("dom");
    expect(host.textContent).toContain("DOM: not part of this build yet");
    expect(host.textContent).toContain("Tape: not part of this build yet");
  });
});
