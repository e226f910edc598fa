import { availableParallelism } from "node:os";
import { defineConfig } from "vite";

// The build output is embedded into the binary: one page, one bundle, one style sheet, the files of public/.
// The page refers to them by absolute paths, as the desktop shell and the remote server serve them from "/".
export default defineConfig({
  base: "/",
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false } },
  server: { port: 1420, strictPort: true },
  // The time limit catches a hung case, not a slow one: a page of 200 cards in happy-dom took over the default
  // 5 s on a loaded two-core machine. A worker per core: Vitest's default leaves one idle, half of two cores.
  test: { environment: "node", testTimeout: 30_000, maxWorkers: availableParallelism() },
});
