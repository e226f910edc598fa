// The texts of the tool pages: times, percents, numbers, dollars, prices and coins. Every format takes data
// straight from the back end, so anything that is not a finite number reads as missing.
import { fmtMoney, type Maybe } from "../overview/formats";

export const dash = "–";

const finite = (value: Maybe): value is number => typeof value === "number" && Number.isFinite(value);

const two = (value: number) => String(value).padStart(2, "0");

// The local clock, 24-hour.
export function fmtTime(ts: Maybe): string {
  if (!finite(ts)) return dash;
  const when = new Date(ts);
  return `${two(when.getHours())}:${two(when.getMinutes())}`;
}

// One formatter per locale: making one is far dearer than using it, and a long list writes thousands of dates.
const dayFormats = new Map<string, Intl.DateTimeFormat>();
function dayFormat(locale: string | undefined): Intl.DateTimeFormat {
  const key = locale ?? "";
  let format = dayFormats.get(key);
  if (!format) dayFormats.set(key, (format = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" })));
  return format;
}

// The local date as the locale abbreviates month and day, then the local clock.
export function fmtDateTime(ts: Maybe, locale?: string): string {
  if (!finite(ts)) return dash;
  return `${dayFormat(locale).format(ts)} ${fmtTime(ts)}`;
}

export function fmtSignedPct(value: Maybe, digits = 1): string {
  if (!finite(value)) return dash;
  return `${value > 0 ? "+" : ""}${value.toFixed(digits)}%`;
}

export function fmtPlain(value: Maybe, digits = 2): string {
  return finite(value) ? value.toFixed(digits) : dash;
}

// The compact dollars of the overview cards.
export function fmtDollars(value: Maybe): string {
  return finite(value) ? fmtMoney(value) : fmtMoney(null);
}

const trimZeros = (text: string) => (text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text);

// Six decimals, trailing zeros and then a trailing point removed.
export function fmtPrice6(value: Maybe): string {
  return finite(value) ? trimZeros(value.toFixed(6)) : dash;
}

// Six significant digits written out in full (no exponent), trailing zeros dropped.
export function fmtSig6(value: Maybe): string {
  if (!finite(value)) return dash;
  if (value === 0) return "0";
  const rounded = Number(value.toPrecision(6));
  const decimals = Math.min(20, Math.max(0, 5 - Math.floor(Math.log10(Math.abs(rounded)))));
  return trimZeros(rounded.toFixed(decimals));
}

export function fmtCoin(symbol: string): string {
  return `$${symbol.replace(/USDT$/, "")}`;
}
