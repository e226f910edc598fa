import { describe, expect, it } from "vitest";
import { typedInvoke } from "../transport/api";
import { createLogger, logMessage } from "./log_forward";

describe("log forwarding", () => {
  it("joins parts: errors as stacks, texts as themselves, others as JSON", () => {
    const error = new Error("boom");
    expect(logMessage(["bad saved state", error, { a: 1 }, 3])).toBe(`bad saved state ${error.stack} {"a":1} 3`);
  });

  it("a failing log_js call is swallowed", async () => {
    const calls: unknown[] = [];
    const log = createLogger(
      typedInvoke(async (_cmd, args) => {
        calls.push(args);
        throw "no back end";
      }),
    );
    log("console.warn", "bad saved state");
    await Promise.resolve();
    expect(calls).toEqual([{ level: "console.warn", msg: "bad saved state" }]);
  });
});
