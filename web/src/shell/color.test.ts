import { describe, expect, it } from "vitest";
import { colorAlpha, colorSchemeOf, colorWithOpacity, parseColor, toHex } from "./color";
import { ambrelPalette, darkPalette, lightPalette, matchingTheme, paletteProperty } from "./themes";

describe("toHex", () => {
  const cases: Array<[string, unknown, string]> = [
    ["six digits unchanged", "#A1B2C3", "#A1B2C3"],
    ["three digits doubled", "#abc", "#aabbcc"],
    ["rgb form", "rgb(255, 0, 16)", "#ff0010"],
    ["rgba form drops alpha", "rgba(1,2,3,0.5)", "#010203"],
    ["a name is not a colour", "red", "#888888"],
    ["empty text", "", "#888888"],
    ["broken hex", "#12345", "#888888"],
    ["eight digits is not a plain colour", "#ff000080", "#888888"],
    ["not a text at all", 42, "#888888"],
    ["markup", "<img src=x>", "#888888"],
  ];
  it.each(cases)("%s", (_name, input, want) => expect(toHex(input as string)).toBe(want));
});

describe("parseColor", () => {
  const cases: Array<[string, unknown, { hex: string; a: number }]> = [
    ["eight-digit hex carries alpha", "#FF000080", { hex: "#ff0000", a: 128 / 255 }],
    ["rgba alpha number", "rgba(10, 20, 30, 0.25)", { hex: "#0a141e", a: 0.25 }],
    ["rgba alpha percentage", "rgba(10,20,30,40%)", { hex: "#0a141e", a: 0.4 }],
    ["alpha clamped", "rgba(0,0,0,7)", { hex: "#000000", a: 1 }],
    ["alpha that is not a number counts as 1", "rgba(0,0,0,abc)", { hex: "#000000", a: 1 }],
    ["hex is lower-cased", "#ABCDEF", { hex: "#abcdef", a: 1 }],
    ["empty text", "", { hex: "#888888", a: 1 }],
    ["garbage", "hsl(1,2,3)", { hex: "#888888", a: 1 }],
    ["not a text", null, { hex: "#888888", a: 1 }],
  ];
  it.each(cases)("%s", (_name, input, want) => {
    const got = parseColor(input as string);
    expect(got.hex).toBe(want.hex);
    expect(got.a).toBeCloseTo(want.a, 6);
  });
});

describe("opacity helpers", () => {
  it("colorWithOpacity writes rgba below 1 and hex at 1", () => {
    expect(colorWithOpacity("#abc", 0.5)).toBe("rgba(170, 187, 204, 0.5)");
    expect(colorWithOpacity("#abc", 1)).toBe("#aabbcc");
    expect(colorWithOpacity("#abc", 7)).toBe("#aabbcc");
    expect(colorWithOpacity("#abc", -1)).toBe("rgba(170, 187, 204, 0)");
    expect(colorWithOpacity("#abc", 0.123)).toBe("rgba(170, 187, 204, 0.12)");
    expect(colorWithOpacity("nonsense", 1)).toBe("#888888");
  });
  it("colorAlpha multiplies the colour's own alpha", () => {
    expect(colorAlpha("#ff000080", 1)).toBe("rgba(255,0,0,0.502)");
    expect(colorAlpha("rgba(0,0,255,0.5)", 0.5)).toBe("rgba(0,0,255,0.25)");
    expect(colorAlpha("bad", 1)).toBe("rgba(136,136,136,1)");
  });
});

describe("themes", () => {
  it("maps palette keys to their custom properties", () => {
    expect(paletteProperty("deltaPos")).toBe("--delta-pos");
    expect(paletteProperty("bg2")).toBe("--bg2");
    expect(paletteProperty("sevHigh")).toBe("--sev-high");
  });
  it("recognises a built-in theme ignoring case and sevHigh", () => {
    const upper = Object.fromEntries(Object.entries(ambrelPalette).map(([key, value]) => [key, value.toUpperCase()]));
    expect(matchingTheme({ ...upper, sevHigh: "#000000" })).toBe("ambrel");
    expect(matchingTheme({ ...ambrelPalette, bg: "#000001" })).toBeUndefined();
  });
});

describe("colorSchemeOf", () => {
  it.each([
    ["the dark theme", darkPalette.bg, "dark"],
    ["the Ambrel theme", ambrelPalette.bg, "dark"],
    ["the white theme", lightPalette.bg, "light"],
    ["a mid grey just under half", "#7a7a7a", "dark"],
    ["a user's pale background", "#e0e4ea", "light"],
  ])("%s draws its controls %s", (_name, background, scheme) => {
    expect(colorSchemeOf(background)).toBe(scheme);
  });
});
