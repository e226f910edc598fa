import { defineConfig } from "vitest/config";

// Browser tests: the built page in headless Chromium; one file at a time, each browser start is heavy.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
