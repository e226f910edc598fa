// The plan's live risk and reward: what the trader risks, the position it buys, and each target's R:R,
// worked out from the form as it is typed or dragged.
import type { PlanFields } from "./plan_form";
import { entryOnePct, priceForm, rForm, sideSign } from "./plan_form";

export type Tone = "up" | "down" | "warn" | "error";

export interface ReadoutLine {
  label: string;
  value: string;
  tone?: Tone;
}

export interface Readout {
  lines: ReadoutLine[];
  messages: Array<{ text: string; tone: "warn" | "error" }>;
}

export interface ReadoutInput {
  fields: PlanFields;
  lastClose: number | null;
  account: number;
  riskPct: number;
}

const pct2 = (value: number) => `${value.toFixed(2)}%`;
const sumText = (value: number) => String(Math.round(value * 1e6) / 1e6);

export function readout({ fields, lastClose, account, riskPct }: ReadoutInput): Readout {
  const s = sideSign(fields.side);
  const e1 = fields.market ? (lastClose ?? undefined) : fields.e1price;
  const stop = fields.sl;
  if (e1 === undefined || stop === undefined) return { lines: [], messages: [{ text: "Set entry and stop loss.", tone: "warn" }] };
  const second = fields.e2on && fields.e2price !== undefined ? fields.e2price : undefined;
  const w1 = second === undefined ? 1 : entryOnePct(fields) / 100;
  const entries = [{ price: e1, weight: w1 }, ...(second === undefined ? [] : [{ price: second, weight: 1 - w1 }])];
  if (entries.some((entry) => (entry.price - stop) * s <= 0)) {
    return { lines: [], messages: [{ text: "Stop loss must be on the losing side of every entry.", tone: "error" }] };
  }
  const blended = entries.reduce((total, entry) => total + entry.price * entry.weight, 0);
  const distance = entries.reduce((total, entry) => total + entry.weight * Math.abs(entry.price - stop), 0);
  const riskUsd = (account * riskPct) / 100;
  const coins = riskUsd / distance;
  const lines: ReadoutLine[] = [
    { label: "Risk (1R)", value: `$${riskUsd.toFixed(2)}` },
    { label: "Position", value: `${(coins * blended).toFixed(2)} USDT notional` },
  ];
  const slPct = (price: number) => pct2((Math.abs(price - stop) / price) * 100);
  if (second !== undefined) lines.push({ label: "Blended entry (both fill)", value: priceForm(blended) });
  lines.push({ label: "Distance to SL", value: second === undefined ? slPct(blended) : `${slPct(blended)} (e1 only ${slPct(e1)})` });
  let planR = 0;
  let sizes = 0;
  let priced = 0;
  for (const tp of fields.tps) {
    if (tp.price === undefined) continue;
    priced += 1;
    const size = tp.pct ?? 0;
    sizes += size;
    const rr = Math.abs(tp.price - blended) / Math.abs(blended - stop);
    planR += (size / 100) * rr;
    const label = `TP${priced} R:R`;
    if ((tp.price - blended) * s <= 0) {
      lines.push({ label, value: "wrong side", tone: "error" });
      continue;
    }
    const alone = Math.abs(tp.price - e1) / Math.abs(e1 - stop);
    lines.push({ label, value: second === undefined ? rr.toFixed(2) : `${rr.toFixed(2)} (e1 only ${alone.toFixed(2)})`, tone: "up" });
  }
  const messages: Readout["messages"] = [];
  if (priced > 0) {
    lines.push({ label: "Plan R (all TPs hit)", value: rForm(planR) });
    if (Math.abs(sizes - 100) > 1e-6) messages.push({ text: `TP sizes add up to ${sumText(sizes)}%, need 100%.`, tone: "warn" });
  }
  const close = lastClose ?? e1;
  if (!fields.market && (e1 - close) * s >= 0) {
    messages.push({ text: "Entry 1 limit is already marketable: it will fill at the next open as a taker.", tone: "warn" });
  }
  return { lines, messages };
}
