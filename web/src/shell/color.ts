// Colour text conversions and the cached theme colour lookup used by canvas code.
import { paletteKeys, paletteProperty, type Palette } from "./themes";

export const fallbackColor = "#888888";

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const hex6 = /^#([0-9a-f]{6})$/i;
const hex3 = /^#([0-9a-f]{3})$/i;
const hex8 = /^#([0-9a-f]{8})$/i;
const rgbForm = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([^)]*?)\s*)?\)$/i;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const byteHex = (value: number) => clamp(Math.round(value), 0, 255).toString(16).padStart(2, "0");

function readAlpha(text: string | undefined): number {
  if (text === undefined || text === "") return 1;
  const percent = text.endsWith("%");
  const value = Number(percent ? text.slice(0, -1) : text);
  if (!Number.isFinite(value)) return 1;
  return clamp(percent ? value / 100 : value, 0, 1);
}

function readRgba(text: string): Rgba | undefined {
  const trimmed = text.trim();
  let match = hex8.exec(trimmed);
  if (match) {
    const digits = match[1];
    const part = (at: number) => parseInt(digits.slice(at, at + 2), 16);
    return { r: part(0), g: part(2), b: part(4), a: part(6) / 255 };
  }
  match = hex6.exec(trimmed);
  if (match) {
    const value = parseInt(match[1], 16);
    return { r: value >> 16, g: (value >> 8) & 255, b: value & 255, a: 1 };
  }
  match = hex3.exec(trimmed);
  if (match) {
    const [r, g, b] = [...match[1]].map((digit) => parseInt(digit + digit, 16));
    return { r, g, b, a: 1 };
  }
  match = rgbForm.exec(trimmed);
  if (match) {
    const [r, g, b] = [match[1], match[2], match[3]].map((part) => clamp(Number(part), 0, 255));
    return { r, g, b, a: readAlpha(match[4]) };
  }
  return undefined;
}

const hexOf = ({ r, g, b }: Rgba) => `#${byteHex(r)}${byteHex(g)}${byteHex(b)}`;

export function toHex(text: string): string {
  if (typeof text !== "string") return fallbackColor;
  const trimmed = text.trim();
  if (hex6.test(trimmed)) return trimmed;
  if (hex8.test(trimmed)) return fallbackColor;
  const rgba = readRgba(trimmed);
  return rgba ? hexOf(rgba) : fallbackColor;
}

export function parseColor(text: string): { hex: string; a: number } {
  if (typeof text !== "string" || text.trim() === "") return { hex: fallbackColor, a: 1 };
  const rgba = readRgba(text);
  if (!rgba) return { hex: fallbackColor, a: 1 };
  return { hex: hexOf(rgba), a: rgba.a };
}

export function colorWithOpacity(colour: string, opacity: number): string {
  const { hex } = parseColor(colour);
  const a = Math.round(clamp(Number.isFinite(opacity) ? opacity : 1, 0, 1) * 100) / 100;
  if (a === 1) return hex;
  const value = parseInt(hex.slice(1), 16);
  return `rgba(${value >> 16}, ${(value >> 8) & 255}, ${value & 255}, ${a})`;
}

export function colorAlpha(colour: string, factor: number): string {
  const { hex, a } = parseColor(colour);
  const value = parseInt(hex.slice(1), 16);
  const alpha = Math.round(clamp(factor * a, 0, 1) * 1000) / 1000;
  return `rgba(${value >> 16},${(value >> 8) & 255},${value & 255},${alpha})`;
}

const cssCache = new Map<string, string>();

export function cssVar(name: string): string {
  const cached = cssCache.get(name);
  if (cached !== undefined) return cached;
  const value = getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim() || "#888";
  cssCache.set(name, value);
  return value;
}

// The browser draws its own parts of the controls (a select's box and list, scroll bars) light or dark by
// this: a desktop window's light default would write the theme's light text on white.
export function colorSchemeOf(background: string): "dark" | "light" {
  const hex = toHex(background);
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128 ? "dark" : "light";
}

export function applyPalette(palette: Palette): void {
  const root = document.documentElement.style;
  for (const key of paletteKeys) root.setProperty(paletteProperty(key), palette[key]);
  root.colorScheme = colorSchemeOf(palette.bg);
  cssCache.clear();
}
