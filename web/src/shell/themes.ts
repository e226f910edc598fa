// The built-in colour themes and the custom property each palette key is written to.

export const paletteKeys = [
  "bg", "bg2", "bg3", "line", "text", "dim", "accent", "up", "down", "deltaPos", "deltaNeg", "poc", "imbBuy", "imbSell",
  "cvdAll", "cvdPerp", "cvdSpot", "oi", "funding", "bubbleBuy", "bubbleSell", "stress", "tagExact", "tagDerived",
  "tagApprox", "alert", "sevHigh",
] as const;

export type PaletteKey = (typeof paletteKeys)[number];
export type Palette = Record<PaletteKey, string>;

// camelCase key → --kebab-case property (deltaPos → --delta-pos).
export function paletteProperty(key: PaletteKey): string {
  return `--${key.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
}

export const darkPalette: Palette = {
  bg: "#0e1116", bg2: "#141922", bg3: "#1b212c", line: "#262e3b", text: "#cfd6e4", dim: "#7d8799", accent: "#4c8dff",
  up: "#2ebd85", down: "#f6465d", deltaPos: "#2ebd85", deltaNeg: "#f6465d", poc: "#f0b90b", imbBuy: "#2ebd85",
  imbSell: "#f6465d", cvdAll: "#9aa4b8", cvdPerp: "#f6465d", cvdSpot: "#4c8dff", oi: "#35c0d8", funding: "#ff9f43",
  bubbleBuy: "#2ebd85", bubbleSell: "#f6465d", stress: "#ff9f43", tagExact: "#2ebd85", tagDerived: "#4c8dff",
  tagApprox: "#f0b90b", alert: "#f0b90b", sevHigh: "#b45cff",
};

export const lightPalette: Palette = {
  bg: "#ffffff", bg2: "#f3f5f8", bg3: "#e6eaf0", line: "#d3d9e2", text: "#1b2230", dim: "#6a7587", accent: "#2962ff",
  up: "#089981", down: "#f23645", deltaPos: "#089981", deltaNeg: "#f23645", poc: "#d98f00", imbBuy: "#089981",
  imbSell: "#f23645", cvdAll: "#6a7587", cvdPerp: "#f23645", cvdSpot: "#2962ff", oi: "#0097a7", funding: "#e67e22",
  bubbleBuy: "#089981", bubbleSell: "#f23645", stress: "#e67e22", tagExact: "#089981", tagDerived: "#2962ff",
  tagApprox: "#d98f00", alert: "#d98f00", sevHigh: "#8a2be2",
};

export const ambrelPalette: Palette = { ...darkPalette, accent: "#aa00ff", up: "#ebebeb", down: "#606060", sevHigh: "#b45cff" };

export type ThemeId = "ambrel" | "dark" | "light";
export const themes: ReadonlyArray<readonly [ThemeId, string, Palette]> = [
  ["ambrel", "Ambrel", ambrelPalette],
  ["dark", "Dark", darkPalette],
  ["light", "White", lightPalette],
];
export const defaultThemeId: ThemeId = "dark";

// The built-in theme whose colours equal the palette's in every key but sevHigh, ignoring letter case.
export function matchingTheme(palette: Record<string, unknown>): ThemeId | undefined {
  for (const [id, , colours] of themes) {
    const same = paletteKeys.every(
      (key) => key === "sevHigh" || String(palette[key] ?? "").toLowerCase() === colours[key].toLowerCase(),
    );
    if (same) return id;
  }
  return undefined;
}
