// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { shellHooks } from "../shell/hooks";
import { defaultState } from "../shell/ui_state";
import { indicatorsOf } from "../chart/indicators";
import { panesOf } from "../chart/pane_config";
import { fakeFloats } from "./float_host.testing";
import { fakeView } from "./fake_view.testing";
import { installSettings } from "./install";

const members = ["activeOverlays", "pickAnchor", "removeIndicator", "openIndicators", "paneSettings", "cvdSettings", "indSettings", "openAppearance"] as const;

afterEach(() => {
  for (const member of members) delete shellHooks[member];
  delete shellHooks.getView;
});

describe("installing the settings windows", () => {
  it("fills the shell's hooks, which open the windows of the view and line they are handed", () => {
    const floats = fakeFloats();
    const doc = defaultState();
    const view = fakeView(doc.tabs[0]);
    shellHooks.getView = () => view as never;
    installSettings({ doc: () => doc, saveSoon: vi.fn() });
    for (const member of members) expect(shellHooks[member], member).toBeTypeOf("function");
    shellHooks.indSettings!(view as never, indicatorsOf(view.ws)[0] as never);
    shellHooks.paneSettings!(view as never, panesOf(view.ws).find((p) => p.kind === "delta") as never);
    shellHooks.cvdSettings!(view as never, "no such line" as never);
    shellHooks.openAppearance!();
    shellHooks.openIndicators!();
    expect(floats.map((f) => f.panel.title)).toEqual(["EMA settings", "Delta settings", "Appearance"]);
    expect(document.querySelector(".indmodal")).not.toBeNull();
    shellHooks.removeIndicator!(view as never, indicatorsOf(view.ws)[0].id as never);
    expect(indicatorsOf(view.ws)).toEqual([]);
  });
});
