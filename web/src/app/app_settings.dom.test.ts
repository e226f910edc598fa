// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../transport/api";
import { buttonNamed, controlOf, fakeFloats, lastFloat, tabNamed, typeInto } from "../settings/float_host.testing";
import { openSettings, type AppSettingsDeps } from "./app_settings";
import { sessionOffset, sessionText } from "./session_time";
import { defaultState } from "../shell/ui_state";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("session boundary", () => {
  it("reads hh:mm after 00:00 UTC and keeps the old boundary for other text", () => {
    const cases: Array<[string, number]> = [["7:30", 27000000], ["07:30", 27000000], ["24:00", 0], ["23:59", 86340000], ["7.30", 3600000],
      ["7:3", 3600000], ["", 3600000], [" 1:00 ", 3600000]];
    expect(cases.map(([text]) => [text, sessionOffset(text, 3600000)])).toEqual(cases);
    expect([sessionText(27000000), sessionText(0)]).toEqual(["07:30", "00:00"]);
  });
});

describe("settings window", () => {
  let opened: ReturnType<typeof fakeFloats>;
  beforeEach(() => {
    opened = fakeFloats();
  });

  function deps(setSettings: (settings: unknown) => Promise<unknown>) {
    const doc = defaultState();
    const calls = { reload: 0, density: 0, phone: [] as string[] };
    const invoke = (async (cmd: string, args?: { settings?: unknown }) => {
      if (cmd === "get_settings") return { session_off_ms: 3600000, retention_days: 3, max_symbols: 30 };
      if (cmd === "set_settings") return setSettings(args!.settings);
      throw new Error(`unexpected ${cmd}`);
    }) as unknown as Invoke;
    const d: AppSettingsDeps = {
      invoke, isDesktop: false, doc: () => doc, activeTab: () => doc.tabs[0], saveSoon: vi.fn(),
      phone: { choice: () => "auto", setChoice: (choice) => void calls.phone.push(choice) },
      applyDensity: () => void calls.density++, redrawAlerts: () => {}, reloadView: () => void calls.reload++,
    };
    return { d, doc, calls };
  }

  it("sends the typed values and applies the page's own only once the back end took them", async () => {
    const sent: unknown[] = [];
    const { d, doc, calls } = deps(async (settings) => void sent.push(settings));
    await openSettings(d);
    const el = lastFloat(opened).panel.el;
    tabNamed(el, "General").click();
    typeInto(controlOf(el, "Session boundary (UTC hh:mm)"), "7:30");
    typeInto(controlOf<HTMLSelectElement>(el, "Display timezone"), "Asia/Tokyo");
    tabNamed(el, "Data").click();
    typeInto(controlOf(el, "Tick buffer (days)"), "9.6");
    tabNamed(el, "Layout").click();
    typeInto(controlOf<HTMLSelectElement>(el, "UI density"), "compact");
    buttonNamed(el, "Save").click();
    await settle();
    expect(sent).toEqual([{ session_off_ms: 27000000, retention_days: 10, max_symbols: 30 }]);
    expect([doc.tz, doc.layout.density, calls.phone, calls.density, calls.reload, lastFloat(opened).closed])
      .toEqual(["Asia/Tokyo", "compact", ["auto"], 1, 1, true]);
    expect(document.querySelector(".toast")?.textContent).toBe("Settings saved");
  });

  it("stays open with the error and applies nothing when the back end refuses", async () => {
    const { d, doc, calls } = deps(async () => {
      throw "retention_days out of range";
    });
    await openSettings(d);
    const el = lastFloat(opened).panel.el;
    tabNamed(el, "General").click();
    typeInto(controlOf<HTMLSelectElement>(el, "Display timezone"), "UTC");
    buttonNamed(el, "Save").click();
    await settle();
    expect([lastFloat(opened).closed, el.querySelector(".dp-foot .down")?.textContent]).toEqual([false, "Could not save settings: retention_days out of range"]);
    expect([doc.tz, calls.phone, calls.reload, document.querySelector(".toast")]).toEqual(["local", [], 0, null]);
  });

  it("shows the desktop blocks only in the desktop window", async () => {
    const { d } = deps(async () => {});
    await openSettings(d);
    expect([...lastFloat(opened).panel.el.querySelectorAll(".dp-tab")].map((tab) => tab.textContent)).toEqual(["General", "Data", "Alerts", "Layout"]);
  });
});
