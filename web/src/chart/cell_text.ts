// Numbers inside footprint cells: as short as they can be. A fraction of a coin keeps its first two
// significant digits, so the cells of a fresh bar tell 0.043 from 0.35; zero carries no sign.
const significantDigits = 2;

function magnitudeText(size: number): string {
  if (size >= 1000000) return `${Number((size / 1000000).toFixed(1))}M`;
  if (size >= 1000) return `${Math.round(size / 1000)}K`;
  if (size >= 1 || size === 0) return String(Math.round(size));
  // decimals that keep two significant digits, written out (no exponent) and without trailing zeros
  const decimals = significantDigits - 1 - Math.floor(Math.log10(size));
  return size.toFixed(decimals).replace(/\.?0+$/, "");
}

export function fmtCell(value: number): string {
  const text = magnitudeText(Math.abs(value));
  return value < 0 && text !== "0" ? `-${text}` : text;
}
