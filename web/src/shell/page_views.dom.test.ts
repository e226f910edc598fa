// @vitest-environment happy-dom
// Each tool tab holds one view of its page through show, hide and dispose, in the order a user's switches give.
import { describe, expect, it } from "vitest";
import { PageViews, type PageKind } from "./page_views";

function recordingKinds(log: string[]): Map<string, PageKind> {
  const kind = (name: string, fill = false): PageKind => ({
    fill,
    mount: (context) => {
      const label = `${name}:${context.name}`;
      log.push(`mount ${label}`);
      const el = document.createElement("div");
      el.textContent = label;
      return {
        el,
        show: () => log.push(`show ${label}`),
        hide: () => log.push(`hide ${label}`),
        dispose: () => log.push(`dispose ${label}`),
      };
    },
  });
  return new Map([["scanner", kind("scanner")], ["overview", kind("overview", true)]]);
}

const context = (name: string) => ({ name, setKind: () => {} });

describe("page views", () => {
  it("mounts a tab's page once, hides it when another shows, disposes it on close or a new kind", () => {
    const log: string[] = [];
    const views = new PageViews(recordingKinds(log));
    const host = document.createElement("div");
    views.show({ id: "a", kind: "scanner", name: "A" }, context("A"), host);
    views.show({ id: "b", kind: "overview", name: "B" }, context("B"), host);
    expect(host.classList.contains("fill")).toBe(true);
    views.show({ id: "a", kind: "scanner", name: "A" }, context("A"), host);
    expect(host.textContent).toBe("scanner:A");
    expect(host.classList.contains("fill")).toBe(false);
    views.show({ id: "a", kind: "scanner", name: "A" }, context("A"), host); // shown again: nothing changes
    views.hide(); // a chart tab takes the area
    views.show({ id: "a", kind: "overview", name: "A" }, context("A"), host);
    views.keepOnly(new Set(["a"]));
    views.keepOnly(new Set());
    expect(log).toEqual([
      "mount scanner:A", "show scanner:A",
      "hide scanner:A", "mount overview:B", "show overview:B",
      "hide overview:B", "show scanner:A",
      "hide scanner:A",
      "dispose scanner:A", "mount overview:A", "show overview:A",
      "dispose overview:B",
      "hide overview:A", "dispose overview:A",
    ]);
  });

  it("says plainly that a kind without a page is not built", () => {
    const views = new PageViews(new Map());
    const host = document.createElement("div");
    views.show({ id: "a", kind: "analyzer", name: "Analyzer" }, context("Analyzer"), host);
    expect(host.textContent).toBe("Analyzer: this page is not part of this build yet");
  });
});
