import { defineConfig } from "vite";

// The build output is embedded into the binary: one page, one bundle, one style sheet, the files of public/.
// The page refers to them by absolute paths, as the desktop shell and the remote server serve them from "/".
export default defineConfig({
  base: "/",
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false } },
  server: { port: 1420, strictPort: true },
  test: { environment: "node" },
});
