// The number forms of the ticket and the plan record it sends: what the trader typed becomes the plan the
// back end places, with sizes, targets and expiry worked out here.
import type { Tf } from "./client";
import { tfSeconds } from "./client";

export type Side = "long" | "short";

export const sideSign = (side: Side): number => (side === "long" ? 1 : -1);

// Prices of 1 or more with four decimals, smaller ones with five significant digits.
export function priceForm(price: number): string {
  return Math.abs(price) >= 1 ? price.toFixed(4) : price.toPrecision(5);
}

export function rForm(r: number): string {
  return `${r >= 0 ? "+" : ""}${r.toFixed(2)}R`;
}

// A number field's value, or undefined when it is empty or not a finite number.
export function readNumber(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

// The ticket's fields as read from the form.
export interface PlanFields {
  side: Side;
  market: boolean;
  e1price?: number;
  e1pct?: number;
  e2on: boolean;
  e2price?: number;
  sl?: number;
  tps: Array<{ price?: number; pct?: number }>;
  expire?: number;
  be: boolean;
  tag: string;
  note: string;
}

export interface Plan {
  side: Side;
  entry1: { price: number | null; pct: number };
  entry2: { price: number; pct: number } | null;
  sl: number;
  tps: Array<{ price: number; pct: number }>;
  be_after_tp1: boolean;
  expire_minutes: number | null;
  tag: string;
  note: string;
}

// Entry 2 takes part only when it is on and priced; entry 1 then holds its own size, else all of it.
export function entryOnePct(fields: PlanFields): number {
  return fields.e2on && fields.e2price !== undefined ? (fields.e1pct ?? 100) : 100;
}

export function expireMinutes(bars: number | undefined, tf: Tf): number | null {
  if (bars === undefined || bars <= 0) return null;
  return Math.round((bars * tfSeconds(tf)) / 60);
}

// The plan to place, or null without entry 1 or a stop.
export function buildPlan(fields: PlanFields, tf: Tf): Plan | null {
  if ((!fields.market && fields.e1price === undefined) || fields.sl === undefined) return null;
  const pct = entryOnePct(fields);
  return {
    side: fields.side,
    entry1: { price: fields.market ? null : (fields.e1price as number), pct },
    entry2: fields.e2on && fields.e2price !== undefined ? { price: fields.e2price, pct: 100 - pct } : null,
    sl: fields.sl,
    tps: fields.tps.flatMap((tp) => (tp.price === undefined ? [] : [{ price: tp.price, pct: tp.pct ?? 0 }])),
    be_after_tp1: fields.be,
    expire_minutes: expireMinutes(fields.expire, tf),
    tag: fields.tag.trim(),
    note: fields.note.trim(),
  };
}

const twoDecimals = (value: number) => Math.round(value * 100) / 100;

// Equal sizes for the priced targets, the last one taking what rounding left; unpriced ones get 0.
export function evenSizes(priced: readonly boolean[]): number[] {
  const count = priced.filter(Boolean).length;
  if (count === 0) return priced.map(() => 0);
  const each = Math.floor((100 / count) * 100) / 100;
  const last = priced.lastIndexOf(true);
  return priced.map((on, index) => (!on ? 0 : index === last ? twoDecimals(100 - each * (count - 1)) : each));
}

// The sizes of the priced targets add up to 100 (within rounding).
export function sizesComplete(tps: ReadonlyArray<{ price?: number; pct?: number }>): boolean {
  const sum = tps.reduce((total, tp) => total + (tp.price === undefined ? 0 : (tp.pct ?? 0)), 0);
  return Math.abs(sum - 100) <= 1e-6;
}

export interface DefaultPrices {
  sl: number;
  tp1: number;
  e1?: number;
}

// The plan's starting prices around the last close: a 2 % stop, a 3 % target and, for a limit, half a
// percent better than the close.
export function defaultPrices(close: number, side: Side, limit: boolean): DefaultPrices {
  const s = sideSign(side);
  return { sl: close * (1 - 0.02 * s), tp1: close * (1 + 0.03 * s), ...(limit ? { e1: close * (1 - 0.005 * s) } : {}) };
}

export const limitEntryPrice = (close: number, side: Side) => close * (side === "long" ? 0.995 : 1.005);
export const secondEntryPrice = (close: number, side: Side) => close * (side === "long" ? 0.99 : 1.01);
