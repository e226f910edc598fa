// The workspace's layout tree: tab groups inside nested row and column splits, and the pure
// operations the docking workspace applies to it.

export interface GroupNode {
  t: "tabs";
  tabs: string[];
  active: string;
  w: number;
}

export interface SplitNode {
  t: "split";
  dir: "row" | "col";
  w: number;
  children: LayoutNode[];
}

export type LayoutNode = GroupNode | SplitNode;

export interface FloatRecord {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
  z: number;
}

export interface LayoutDoc {
  v: 2;
  root: LayoutNode;
  floats: FloatRecord[];
}

export type Zone = "center" | "left" | "right" | "top" | "bottom";
export type Edge = Exclude<Zone, "center">;

export const group = (tabs: string[], w = 1, active = tabs[0] ?? ""): GroupNode => ({ t: "tabs", tabs, active, w });
export const emptyGroup = (): GroupNode => group([], 1, "");
const split = (dir: "row" | "col", children: LayoutNode[], w = 1): SplitNode => ({ t: "split", dir, w, children });

export function isValidLayout(layout: unknown): layout is LayoutDoc {
  return typeof layout === "object" && layout !== null && (layout as LayoutDoc).v === 2 && !!(layout as LayoutDoc).root;
}

export function isTemporary(id: string): boolean {
  return id.startsWith("tmp:");
}

// Without an anchor: the ids in rows of three, the rows stacked.
export function gridOf(ids: string[]): LayoutNode {
  if (ids.length === 0) return emptyGroup();
  const rows: LayoutNode[] = [];
  for (let start = 0; start < ids.length; start += 3) {
    const cells = ids.slice(start, start + 3).map((id) => group([id]));
    rows.push(cells.length === 1 ? cells[0] : split("row", cells));
  }
  return rows.length === 1 ? rows[0] : split("col", rows);
}

export function defaultLayout(anchor: string | undefined, extra: string[] = []): LayoutNode {
  if (!anchor) return gridOf(extra);
  const anchorGroup = group([anchor], 3);
  const chartSide: LayoutNode =
    extra.length === 0 ? anchorGroup : split("col", [anchorGroup, ...extra.map((id) => group([id]))], 3);
  const side = split("col", [group(["watch", "stats"], 1, "watch"), group(["tape"])]);
  return split("row", [chartSide, side]);
}

// Reads a stored tree, keeping only well-formed nodes; anything else becomes an empty group.
export function readNode(raw: unknown): LayoutNode {
  if (typeof raw !== "object" || raw === null) return emptyGroup();
  const node = raw as Record<string, unknown>;
  const w = typeof node.w === "number" && Number.isFinite(node.w) && node.w > 0 ? node.w : 1;
  if (node.t === "split" && (node.dir === "row" || node.dir === "col") && Array.isArray(node.children)) {
    return split(node.dir, node.children.map(readNode), w);
  }
  if (node.t === "tabs" && Array.isArray(node.tabs)) {
    const tabs = [...new Set(node.tabs.filter((id): id is string => typeof id === "string"))];
    const active = typeof node.active === "string" && tabs.includes(node.active) ? node.active : (tabs[0] ?? "");
    return group(tabs, w, active);
  }
  return emptyGroup();
}

function normalizeNode(node: LayoutNode): LayoutNode | undefined {
  if (node.t === "tabs") return node.tabs.length === 0 ? undefined : node;
  const children: LayoutNode[] = [];
  for (const child of node.children) {
    const kept = normalizeNode(child);
    if (!kept) continue;
    if (kept.t === "split" && kept.dir === node.dir) {
      const share = kept.w / Math.max(1, kept.children.length);
      for (const grandchild of kept.children) children.push({ ...grandchild, w: grandchild.w * share });
    } else {
      children.push(kept);
    }
  }
  if (children.length === 0) return undefined;
  if (children.length === 1) return { ...children[0], w: node.w };
  return { ...node, children };
}

export function normalize(root: LayoutNode): LayoutNode {
  return normalizeNode(root) ?? emptyGroup();
}

export function groups(node: LayoutNode): GroupNode[] {
  return node.t === "tabs" ? [node] : node.children.flatMap(groups);
}

export function contains(root: LayoutNode, id: string): boolean {
  return groups(root).some((g) => g.tabs.includes(id));
}

// Removes the id from every group; a group that lost its active tab activates its first one.
export function stripTree(root: LayoutNode, keep: (id: string) => boolean): void {
  for (const g of groups(root)) {
    g.tabs = g.tabs.filter(keep);
    if (!g.tabs.includes(g.active)) g.active = g.tabs[0] ?? "";
  }
}

export function strip(root: LayoutNode, id: string): void {
  stripTree(root, (other) => other !== id);
}

function replaceNode(root: LayoutNode, target: LayoutNode, next: LayoutNode): LayoutNode {
  if (root === target) return next;
  if (root.t === "tabs") return root;
  root.children = root.children.map((child) => replaceNode(child, target, next));
  return root;
}

const isEmptyRoot = (root: LayoutNode) => root.t === "tabs" && root.tabs.length === 0;
const sideGroups = ["watch", "stats", "tape"];

export function place(root: LayoutNode, id: string, anchor: string | undefined): LayoutNode {
  if (isEmptyRoot(root)) return group([id], root.w);
  if (!anchor) return normalize(split("row", [root, group([id])]));
  if (id === anchor) return normalize(split("row", [group([anchor], 3), root]));
  const all = groups(root);
  for (const side of sideGroups) {
    const target = all.find((g) => g.tabs.includes(side) && !g.tabs.includes(id));
    if (target) {
      target.tabs.push(id);
      target.active = id;
      return normalize(root);
    }
  }
  const anchorGroup = all.find((g) => g.tabs.includes(anchor));
  if (anchorGroup) {
    return normalize(replaceNode(root, anchorGroup, split("row", [anchorGroup, group([id])], anchorGroup.w)));
  }
  return normalize(split("row", [root, group([id])]));
}

const zoneDir = (zone: Edge): "row" | "col" => (zone === "left" || zone === "right" ? "row" : "col");
const newFirst = (zone: Edge) => zone === "left" || zone === "top";

export function dropAt(root: LayoutNode, id: string, target: GroupNode, zone: Zone): LayoutNode {
  if (target.tabs.length === 1 && target.tabs[0] === id) return root;
  strip(root, id);
  if (zone === "center") {
    target.tabs.push(id);
    target.active = id;
    return normalize(root);
  }
  const dropped = group([id]);
  const old = { ...target, w: 1 };
  const children = newFirst(zone) ? [dropped, old] : [old, dropped];
  return normalize(replaceNode(root, target, split(zoneDir(zone), children, target.w)));
}

// A panel dropped at an edge takes a quarter of the workspace.
export function dropAtEdge(root: LayoutNode, id: string, edge: Edge): LayoutNode {
  strip(root, id);
  const rest = normalize(root);
  const dropped = group([id]);
  const old = { ...rest, w: 3 };
  return normalize(split(zoneDir(edge), newFirst(edge) ? [dropped, old] : [old, dropped]));
}
