// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { elem } from "../shell/elem";
import { PhoneLayout, type PhoneEnvironment } from "./phone";
import { DockWorkspace } from "../shell/workspace";

function phone(opts: { search?: string; stored?: string; narrow: boolean; brokenStorage?: boolean }) {
  const stored = new Map(opts.stored ? [["ui:phone", opts.stored]] : []);
  const media = { matches: opts.narrow, listeners: [] as Array<() => void> };
  const env: PhoneEnvironment = {
    search: () => opts.search ?? "",
    storage: () => {
      if (opts.brokenStorage) throw new Error("blocked");
      return { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) };
    },
    matchMedia: () => ({ matches: media.matches, addEventListener: (_: string, fn: () => void) => media.listeners.push(fn) }) as never,
    nav: elem("nav"),
    topbar: elem("div"),
  };
  const ws = new DockWorkspace(elem("div"), () => {}, () => {}, "chart");
  for (const id of ["chart", "watch", "tape", "stats", "dom", "onchain"]) ws.register({ id, title: id, icon: "chart", el: elem("div", { text: id }) });
  ws.setLayout(undefined);
  const onToggle = vi.fn();
  const openAlerts = vi.fn();
  const layout = new PhoneLayout(ws, env, { onToggle, addWidgetMenu: () => {}, openAlerts });
  layout.install();
  const narrowTo = (narrow: boolean) => {
    media.matches = narrow;
    media.listeners.forEach((fn) => fn());
  };
  return { layout, env, ws, onToggle, openAlerts, stored, narrowTo };
}

const mobile = () => document.body.classList.contains("mobile");

describe("phone layout choice", () => {
  beforeEach(() => {
    document.body.className = "";
  });

  const cases: Array<[string, Parameters<typeof phone>[0], boolean]> = [
    ["auto on a narrow screen", { narrow: true }, true],
    ["auto on a wide screen", { narrow: false }, false],
    ["stored off on a 600 px screen", { narrow: true, stored: "off" }, false],
    ["stored on on a wide screen", { narrow: false, stored: "on" }, true],
    ["a foreign stored value means auto", { narrow: true, stored: "yes" }, true],
    ["m=1 beats a stored off", { narrow: false, stored: "off", search: "?m=1" }, true],
    ["m=0 beats a narrow screen", { narrow: true, search: "?m=0" }, false],
    ["blocked storage means auto", { narrow: true, brokenStorage: true }, true],
  ];
  it.each(cases)("%s", (_name, opts, expected) => {
    const { env } = phone(opts);
    expect(mobile()).toBe(expected);
    expect(env.nav.querySelectorAll("button").length).toBe(expected ? 7 : 0);
  });

  it("follows the screen, and leaving the phone layout closes the drawing rail", () => {
    const { env, narrowTo, onToggle } = phone({ narrow: true });
    (env.nav.querySelectorAll("button")[5] as HTMLElement).click();
    expect(document.body.classList.contains("rail-open")).toBe(true);
    expect(env.nav.querySelector("button.on")?.textContent).toBe("Draw");
    narrowTo(false);
    expect(mobile()).toBe(false);
    expect(document.body.classList.contains("rail-open")).toBe(false);
    expect(onToggle).toHaveBeenLastCalledWith(false);
  });

  it("a page button shows its panel and a stored choice applies at once", () => {
    const { layout, env, ws, stored } = phone({ narrow: false, stored: "on" });
    (env.nav.querySelectorAll("button")[2] as HTMLElement).click();
    expect(ws.currentPage()).toBe("tape");
    expect(env.nav.querySelector("button.on")?.textContent).toBe("Tape");
    layout.setChoice("off");
    expect(stored.get("ui:phone")).toBe("off");
    expect(mobile()).toBe(false);
  });

  it("offers the alert list and a new alert in the More menu", () => {
    const { env, openAlerts } = phone({ narrow: true });
    const more = () => (env.nav.querySelectorAll("button")[6] as HTMLElement).click();
    const pick = (label: string) => [...document.querySelectorAll<HTMLElement>(".menu.mroot .mitem")].find((item) => item.textContent === label)!.click();
    more();
    pick("Alerts");
    more();
    pick("New alert");
    expect(openAlerts.mock.calls).toEqual([[false], [true]]);
  });
});
