// The front end's modules form no cycle: a module that imports another, directly or through others, is never
// imported back by it. Type-only imports count too; they tie the two modules' designs together all the same.
// Folders also import one way, down the rank table: a folder may import its own rank and the ranks below.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const srcDir = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.ts$/.test(entry.name) && !/\.test\.ts$/.test(entry.name) ? [path] : [];
  });
}

// The relative modules a source names in its import and export clauses and its dynamic imports.
function importedSpecifiers(text: string): string[] {
  const found: string[] = [];
  const patterns = [/\bfrom\s*["'](\.[^"']*)["']/g, /\bimport\s*["'](\.[^"']*)["']/g, /\bimport\s*\(\s*["'](\.[^"']*)["']\s*\)/g];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

function moduleGraph(files: string[]): Map<string, string[]> {
  const known = new Set(files);
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const edges = importedSpecifiers(readFileSync(file, "utf8"))
      .map((specifier) => resolve(dirname(file), specifier))
      .flatMap((base) => [base, `${base}.ts`, join(base, "index.ts")].filter((path) => known.has(path)).slice(0, 1));
    graph.set(file, edges);
  }
  return graph;
}

// Each cycle found by a depth-first walk, as the chain of modules from its first to itself again.
function cyclesOf(graph: Map<string, string[]>): string[][] {
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const cycles: string[][] = [];
  const visit = (node: string) => {
    state.set(node, "open");
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") cycles.push([...path.slice(path.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(node, "done");
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return cycles;
}

// Each folder of web/src by rank, bottom to top: the toolkit, the chart and its tools, the pages and panels,
// the assembly, and the entry point (the files at the top of web/src, "") alone above it. A new folder
// gets a row here before it may import or be imported.
const folderRanks: Readonly<Record<string, number>> = {
  transport: 0,
  shell: 1,
  chart: 2,
  "chart-tools": 2,
  alerts: 2,
  settings: 2,
  panels: 3,
  overview: 3,
  tools: 3,
  trainer: 3,
  app: 4,
  "": 5,
};

const folderOf = (file: string) => (file.includes("/") ? file.slice(0, file.indexOf("/")) : "");

// The imports that run from a folder up to a higher one, or touch a folder without a rank, as
// "importer → imported" with paths relative to web/src.
function upwardImports(graph: Map<string, string[]>, ranks: Readonly<Record<string, number>>): string[] {
  const found: string[] = [];
  for (const [file, imports] of graph) {
    for (const imported of imports) {
      const from = ranks[folderOf(file)];
      const to = ranks[folderOf(imported)];
      if (from === undefined || to === undefined || to > from) found.push(`${file} → ${imported}`);
    }
  }
  return found;
}

const relativeGraph = (graph: Map<string, string[]>) =>
  new Map([...graph].map(([file, imports]) => [relative(srcDir, file), imports.map((imported) => relative(srcDir, imported))]));

describe("module graph", () => {
  it("finds the specifiers and the cycles of a small graph", () => {
    expect(
      importedSpecifiers(
        `import { a } from "./a";\nimport type { B } from "../b";\nexport * from "./c";\nimport "./d.css";\n` +
          `const e = await import("./e");\nimport { f } from "lightweight-charts";`,
      ),
    ).toEqual(["./a", "../b", "./c", "./d.css", "./e"]);
    const graph = new Map([["a", ["b"]], ["b", ["c"]], ["c", ["a"]], ["d", ["d"]], ["e", ["a"]]]);
    expect(cyclesOf(graph)).toEqual([["a", "b", "c", "a"], ["d", "d"]]);
    expect(cyclesOf(new Map([["a", ["b", "c"]], ["b", ["c"]], ["c", []]]))).toEqual([]);
  });

  it("finds an import up the rank table in a small graph", () => {
    const ranks = { low: 0, mid: 1, top: 2, "": 3 };
    const graph = new Map([
      ["main.ts", ["top/page.ts"]],
      ["top/page.ts", ["mid/view.ts", "low/elem.ts", "top/other.ts"]],
      ["mid/view.ts", ["low/elem.ts"]],
      // the planted faults: the toolkit reaching up to a view, and a folder without a rank
      ["low/elem.ts", ["mid/view.ts"]],
      ["odd/thing.ts", ["low/elem.ts"]],
    ]);
    expect(upwardImports(graph, ranks)).toEqual(["low/elem.ts → mid/view.ts", "odd/thing.ts → low/elem.ts"]);
  });

  it("has every import of the front end go down the rank table", () => {
    expect(upwardImports(relativeGraph(moduleGraph(sourceFiles(srcDir))), folderRanks)).toEqual([]);
  });

  it("has no import cycle in the front end", () => {
    const cycles = cyclesOf(moduleGraph(sourceFiles(srcDir)));
    expect(cycles.map((cycle) => cycle.map((file) => relative(srcDir, file)).join(" → "))).toEqual([]);
  });
});
