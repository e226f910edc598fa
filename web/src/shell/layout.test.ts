import { describe, expect, it } from "vitest";
import {
  defaultLayout, dropAt, dropAtEdge, gridOf, group, groups, normalize, place, readNode, strip,
  type GroupNode, type LayoutNode,
} from "./layout";

// Small deterministic generator so a failing tree can be reproduced from its seed.
function rng(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function randomTree(next: () => number, depth: number, ids: string[]): LayoutNode {
  const w = next() < 0.2 ? 0 : 1 + Math.floor(next() * 4);
  if (depth === 0 || next() < 0.35) {
    const tabs = ids.filter(() => next() < 0.3);
    return group(tabs, w);
  }
  const count = Math.floor(next() * 4);
  const children = Array.from({ length: count }, () => randomTree(next, depth - 1, ids));
  return { t: "split", dir: next() < 0.5 ? "row" : "col", w, children };
}

function checkInvariants(node: LayoutNode, parentDir?: string): void {
  if (node.t === "tabs") {
    expect(node.tabs.length).toBeGreaterThan(0);
    return;
  }
  expect(node.children.length).toBeGreaterThanOrEqual(2);
  expect(node.dir).not.toBe(parentDir);
  for (const child of node.children) checkInvariants(child, node.dir);
}

const panelIds = ["chart", "dom", "watch", "tape", "stats", "signals", "onchain"];
const ids = (node: LayoutNode) => groups(node).flatMap((g) => g.tabs).sort();

describe("normalize", () => {
  it("keeps the invariants and every panel over randomized trees", () => {
    for (let seed = 1; seed <= 500; seed++) {
      const tree = randomTree(rng(seed), 5, panelIds);
      const before = ids(tree);
      const result = normalize(structuredClone(tree));
      if (before.length === 0) {
        expect(result).toEqual({ t: "tabs", tabs: [], active: "", w: 1 });
        continue;
      }
      checkInvariants(result);
      expect(ids(result)).toEqual(before);
    }
  });

  it("flattens a same-direction child, sharing out its weight", () => {
    const tree: LayoutNode = {
      t: "split", dir: "row", w: 1,
      children: [group(["a"]), { t: "split", dir: "row", w: 4, children: [group(["b"], 1), group(["c"], 3)] }],
    };
    const result = normalize(tree);
    expect(result.t === "split" && result.children.map((child) => [groups(child)[0].tabs[0], child.w])).toEqual([
      ["a", 1], ["b", 2], ["c", 6],
    ]);
  });

  it("a split left with one child becomes it with the split's weight", () => {
    const result = normalize({ t: "split", dir: "col", w: 5, children: [group([]), group(["x"], 2)] });
    expect(result).toEqual(group(["x"], 5));
  });
});

describe("reading stored trees", () => {
  it("turns junk into empty groups and drops duplicate or non-text ids", () => {
    const node = readNode({ t: "split", dir: "row", children: [null, { t: "tabs", tabs: ["a", 3, "a"], active: "zz" }, "x"] });
    expect(normalize(node)).toEqual(group(["a"], 1));
    expect(readNode({ t: "split", dir: "diagonal", children: [] })).toEqual(group([], 1, ""));
  });
});

describe("placement and drops", () => {
  const layout = () => defaultLayout("chart");
  const groupOf = (root: LayoutNode, id: string) => groups(root).find((g) => g.tabs.includes(id)) as GroupNode;

  it("the default layout holds chart, watch and stats, tape", () => {
    expect(groups(layout()).map((g) => g.tabs)).toEqual([["chart"], ["watch", "stats"], ["tape"]]);
  });

  it("a side panel joins the watchlist's group as its active tab", () => {
    const root = place(layout(), "dom", "chart");
    expect(groupOf(root, "watch")).toMatchObject({ tabs: ["watch", "stats", "dom"], active: "dom" });
  });

  it("with no side group the panel goes right of the chart", () => {
    let root: LayoutNode = layout();
    for (const id of ["watch", "stats", "tape"]) strip(root, id);
    root = place(normalize(root), "dom", "chart");
    expect(root).toMatchObject({ t: "split", dir: "row", children: [{ tabs: ["chart"] }, { tabs: ["dom"] }] });
  });

  it("the anchor returns to the left with weight 3", () => {
    const root = place(group(["tape"]), "chart", "chart");
    expect(root).toMatchObject({ t: "split", dir: "row", children: [{ tabs: ["chart"], w: 3 }, { tabs: ["tape"] }] });
  });

  it("dragging the only tab of a group onto its own centre changes nothing", () => {
    const root = layout();
    const before = structuredClone(root);
    expect(dropAt(root, "tape", groupOf(root, "tape"), "center")).toEqual(before);
  });

  it("a drop on a group's left edge splits it with the new panel first, sharing the group's weight", () => {
    const fresh = layout();
    const result = dropAt(fresh, "tape", groupOf(fresh, "chart"), "left");
    // The new row split sits inside the root row, so it is flattened into it.
    expect(result.t === "split" && result.children.map((child) => [groups(child).map((g) => g.tabs), child.w])).toEqual([
      [[["tape"]], 1.5],
      [[["chart"]], 1.5],
      [[["watch", "stats"]], 1],
    ]);
  });

  it("a drop at the left edge of a column root gives a row of the panel and the old root (weight 3)", () => {
    const root: LayoutNode = { t: "split", dir: "col", w: 1, children: [group(["chart"]), group(["tape", "dom"])] };
    const result = dropAtEdge(root, "dom", "left");
    expect(result).toMatchObject({
      t: "split", dir: "row",
      children: [{ t: "tabs", tabs: ["dom"], w: 1 }, { t: "split", dir: "col", w: 3 }],
    });
  });

  it("gridOf lays ids out in rows of three and a lone group stands alone", () => {
    expect(gridOf([])).toEqual(group([], 1, ""));
    expect(gridOf(["a"])).toEqual(group(["a"]));
    const grid = gridOf(["a", "b", "c", "d"]);
    expect(grid).toMatchObject({ t: "split", dir: "col", children: [{ dir: "row" }, { tabs: ["d"] }] });
  });
});
