// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { defaultState, type UiDocument } from "../shell/ui_state";
import type { AlertDef } from "./alert_kinds";
import { AlertManager, type AlertChart } from "./alert_manager";

type Handler = (payload: unknown) => void;

function manager(opts: { chart?: AlertChart; saveFails?: string } = {}) {
  const doc: UiDocument = defaultState();
  const tab = doc.tabs[0];
  const saved: AlertDef[] = [];
  const listeners = new Map<string, Handler>();
  const invoke = (async (cmd: string, args?: { alert?: AlertDef }) => {
    if (cmd === "alert_save") {
      if (opts.saveFails) throw opts.saveFails;
      saved.push(args!.alert!);
    }
    return [];
  }) as unknown as Invoke;
  const bell = { shown: -1, setUnread: (count: number) => void (bell.shown = count), onBell: undefined as undefined | (() => void) };
  const tone = vi.fn();
  const saveSoon = vi.fn();
  const alerts = new AlertManager(bell, () => opts.chart, {
    invoke, listen: (event, handler) => void listeners.set(event, handler), doc: () => doc, activeTab: () => tab, saveSoon, tone,
    chartSettings: () => {},
  });
  alerts.attachBell();
  return { alerts, doc, saved, bell, tone, saveSoon, fire: (payload: unknown) => listeners.get("alert")!(payload) };
}

const chartAt = (lastPrice: number, precision: number): AlertChart => ({ lastPrice, precision, redraw: () => {}, fetchAlerts: () => {} });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const editor = () => [...document.querySelectorAll<HTMLElement>(".modal")].find((box) => /alert$/.test(box.querySelector(".modal-head span")!.textContent!))!;
const button = (root: ParentNode, text: string) => [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const toasts = () => [...document.querySelectorAll(".toast")].map((box) => box.textContent);
// the editor's inputs in form order: symbol, type, the kind's fields, one-shot, cooldown, note
const inputs = () => [...editor().querySelectorAll<HTMLInputElement | HTMLSelectElement>("input, select")];
const change = (el: HTMLInputElement | HTMLSelectElement, value: string) => {
  el.value = value;
  el.dispatchEvent(new Event("change"));
};

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("alert manager", () => {
  it("opens a price alert on the side of the last price, rounded to the chart", async () => {
    const cases: Array<[string, number, AlertChart | undefined, string, number]> = [
      ["below the last price", 95.126, chartAt(100, 2), "price_below", 95.13],
      ["above the last price", 101, chartAt(100, 2), "price_above", 101],
      ["no chart", 3.14159, undefined, "price_above", 3.14],
    ];
    for (const [name, price, chart, kind, expected] of cases) {
      const { alerts, saved } = manager({ chart });
      alerts.openAlertFor(price);
      button(editor(), "Save").click();
      await settle();
      expect([saved[0]?.kind, saved[0]?.params.price], name).toEqual([kind, expected]);
      document.body.replaceChildren();
    }
  });

  it("starts a new alert of the dialog at the chart's last price", async () => {
    const { alerts, saved } = manager({ chart: chartAt(0.1234, 4) });
    alerts.openAlerts(false);
    await settle();
    button(document, "+ New alert").click();
    button(editor(), "Save").click();
    await settle();
    expect(saved.map((alert) => [alert.kind, alert.params.price])).toEqual([["price_above", 0.1234]]);
  });

  it("resets the parameters to the kind's defaults when the symbol or the type changes", async () => {
    const { alerts, saved } = manager({ chart: chartAt(100, 2) });
    alerts.openAlertFor(120);
    change(inputs()[2], "130");
    change(inputs()[0], "ethusdt");
    button(editor(), "Save").click();
    await settle();
    expect(saved.map((alert) => [alert.symbol, alert.params])).toEqual([["ETHUSDT", { price: 0 }]]);
  });

  it("keeps a refused alert out and says why", async () => {
    const { alerts } = manager({ saveFails: "a whale alert needs a notional above 0" });
    alerts.openAlerts(true);
    change(inputs()[1], "whale");
    change(inputs()[2], "0");
    button(editor(), "Save").click();
    await settle();
    expect(toasts()).toEqual(["Could not save alert: a whale alert needs a notional above 0"]);
  });

  it("counts each alert event on the bell, toasts it for 8 s and sounds only when asked", () => {
    vi.useFakeTimers();
    const { doc, bell, tone, saveSoon, fire } = manager();
    fire({ id: "al1", symbol: "BTCUSDT", kind: "price_above", msg: "BTCUSDT crossed above 100", ts: 1 });
    doc.sound = false;
    fire({ id: "al1", symbol: "BTCUSDT", kind: "price_above", msg: "again", ts: 2 });
    expect([doc.unread, bell.shown, tone.mock.calls.length, saveSoon.mock.calls.length]).toEqual([2, 2, 1, 2]);
    expect(toasts()).toEqual(["BTCUSDT crossed above 100", "again"]);
    vi.advanceTimersByTime(7999);
    expect(toasts()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(toasts()).toEqual([]);
  });

  it("clears the count when the dialog opens, from the bell too", () => {
    const { doc, bell, fire } = manager();
    fire({ msg: "one" });
    bell.onBell!();
    expect([doc.unread, bell.shown]).toEqual([0, 0]);
  });
});
