import { defineConfig } from "vitest/config";

// The page against the real program (and fake exchanges) in headless Chromium: one file at a time, each
// starts its own processes; every wait inside a test is bounded well below these limits.
export default defineConfig({
  test: {
    include: ["tests/e2e-real/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
