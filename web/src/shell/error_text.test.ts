import { describe, expect, it } from "vitest";
import { errorText } from "./error_text";

const circular: Record<string, unknown> = {};
circular.self = circular;

describe("errorText", () => {
  it.each([
    ["an Error gives its message without the class name", new Error("timeout waiting for add_symbol"), "timeout waiting for add_symbol"],
    ["a text is itself", "unknown symbol SOLUSDT", "unknown symbol SOLUSDT"],
    ["an object is its JSON", { code: 3, reason: "busy" }, '{"code":3,"reason":"busy"}'],
    ["a value with no JSON is its text", undefined, "undefined"],
    ["a circular object still gives a text", circular, "[object Object]"],
  ])("%s", (_name, error, shown) => {
    expect(errorText(error)).toBe(shown);
  });
});
