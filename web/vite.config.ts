import { defineConfig } from "vite";

// The build output is embedded into the binary, so asset names stay stable and relative.
export default defineConfig({
  base: "./",
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
  test: { environment: "node" },
});
