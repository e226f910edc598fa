// The user's own unlocks as the "Your unlocks" form reads and refills them: amounts typed as 169.86M or
// 1,250,000, the checks in the order the form reports them, and the entry sent to the back end.
import { categoryLabel } from "./unlock_rules";
import { utcClock, utcDateInput } from "./unlock_formats";

export interface ManualAlloc {
  to: string;
  cat: string;
  tokens: number;
}

export interface Manual {
  id: string;
  coin: string;
  name: string;
  ts: number;
  tokens: number;
  circ: number;
  allocs: ManualAlloc[];
}

const suffixes: Record<string, number> = { k: 1e3, m: 1e6, b: 1e9 };

// A typed amount, or undefined when it is not one.
export function parseAmount(text: string): number | undefined {
  const match = /^(\d+\.?\d*|\.\d+)([kmb]?)$/i.exec(text.replace(/[,_\s]/g, ""));
  if (!match) return undefined;
  // 169.86 × 1e6 lands a hair off 169,860,000; fifteen digits put it back.
  return Number((Number(match[1]) * (suffixes[match[2]!.toLowerCase()] ?? 1)).toPrecision(15));
}

export interface RecipientInput {
  to: string;
  cat: string;
  share: string;
}

export interface ManualForm {
  coin: string;
  name: string;
  date: string;
  time: string;
  tokens: string;
  circ: string;
  recipients: RecipientInput[];
}

export const emptyForm = (): ManualForm => ({
  coin: "", name: "", date: "", time: "00:00", tokens: "", circ: "", recipients: [{ to: "", cat: "insiders", share: "" }],
});

// The entry the form describes, or the first complaint about it.
export function readForm(form: ManualForm, id: string): { entry: Manual } | { error: string } {
  if (form.coin.trim() === "") return { error: "Enter the ticker" };
  if (form.date === "") return { error: "Pick the unlock date" };
  const tokens = parseAmount(form.tokens);
  if (tokens === undefined || !(tokens > 0)) return { error: "Enter the token amount, e.g. 169.86M" };
  const circ = form.circ.trim() === "" ? 0 : parseAmount(form.circ);
  if (circ === undefined) return { error: "Circulating supply: a number like 255M, or leave it empty" };
  const ts = Date.parse(`${form.date}T${form.time || "00:00"}:00Z`);
  if (!Number.isFinite(ts)) return { error: "Pick the unlock date" };
  const allocs: ManualAlloc[] = [];
  for (const row of form.recipients) {
    if (row.to.trim() === "" && row.share.trim() === "") continue;
    const share = Number(row.share.replace("%", "").replace(",", ".").trim() || Number.NaN);
    if (!(share > 0 && share <= 100)) {
      return { error: `Recipient "${row.to.trim() || categoryLabel(row.cat)}": give its share of the unlock in %` };
    }
    allocs.push({ to: row.to.trim(), cat: row.cat, tokens: (tokens * share) / 100 });
  }
  return { entry: { id, coin: form.coin.trim(), name: form.name.trim(), ts, tokens, circ, allocs } };
}

const twoDecimals = (value: number) => String(Number(value.toFixed(2)));

// The form an entry is edited in: its UTC day and time, plain amounts, each recipient's share of the unlock.
export function formOf(entry: Manual): ManualForm {
  const recipients = entry.allocs.map((alloc) => ({
    to: alloc.to,
    cat: alloc.cat,
    share: entry.tokens > 0 ? twoDecimals((alloc.tokens / entry.tokens) * 100) : "",
  }));
  return {
    coin: entry.coin,
    name: entry.name,
    date: utcDateInput(entry.ts),
    time: utcClock(entry.ts),
    tokens: String(entry.tokens),
    circ: entry.circ > 0 ? String(entry.circ) : "",
    recipients: recipients.length > 0 ? recipients : [{ to: "", cat: "Uncategorized", share: "" }],
  };
}

// The list after saving the entry: in the place of the one it edits, else at the end.
export function withEntry(list: Manual[], entry: Manual): Manual[] {
  return entry.id !== "" && list.some((kept) => kept.id === entry.id) ? list.map((kept) => (kept.id === entry.id ? entry : kept)) : [...list, entry];
}

export function readManualList(raw: unknown): Manual[] {
  if (!Array.isArray(raw)) return [];
  return raw.map((item: Record<string, unknown>) => ({
    id: String(item.id ?? ""),
    coin: String(item.coin ?? ""),
    name: String(item.name ?? ""),
    ts: Number(item.ts ?? 0),
    tokens: Number(item.tokens ?? 0),
    circ: Number(item.circ ?? 0),
    allocs: Array.isArray(item.allocs)
      ? item.allocs.map((alloc: Record<string, unknown>) => ({ to: String(alloc.to ?? ""), cat: String(alloc.cat ?? "Uncategorized"), tokens: Number(alloc.tokens ?? 0) }))
      : [],
  }));
}
