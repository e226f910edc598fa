// Reading the analyzer's records: every field is taken as the type it should have or as missing, so a stored
// run of any shape draws without throwing.
export type Rec = Record<string, unknown>;

export const rec = (value: unknown): Rec => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Rec) : {});
export const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
export const recs = (value: unknown): Rec[] => list(value).map(rec);
export const num = (value: unknown): number | undefined => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
export const str = (value: unknown): string => (typeof value === "string" ? value : "");
// A count or other value shown as it came; anything but a finite number or a string shows nothing.
export const shown = (value: unknown): string => (typeof value === "string" ? value : num(value) !== undefined ? String(value) : "–");

export interface RunStatus {
  run_id: string;
  state: string;
  phase: string;
  done: number;
  total: number;
  current: string;
  moves_found: number;
  waiting: boolean;
  error: string | null;
}

export function runStatus(value: unknown): RunStatus {
  const r = rec(value);
  return {
    run_id: str(r.run_id), state: str(r.state), phase: str(r.phase), done: num(r.done) ?? 0, total: num(r.total) ?? 0,
    current: str(r.current), moves_found: num(r.moves_found) ?? 0, waiting: r.waiting === true,
    error: typeof r.error === "string" ? r.error : null,
  };
}
