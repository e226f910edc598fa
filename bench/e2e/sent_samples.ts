// What the benches read of their processes while the fakes send: the fakes' count of trades sent (from their
// /stats), a process's CPU time, and the percentiles of what they sampled.
import { readFileSync } from "node:fs";

export type SentByStream = Record<string, Record<string, Record<string, number>>>;

export interface Sample {
  atMs: number;
  sent: number;
  fakesCpuS: number; // the fakes' CPU seconds by then
}

export function sentTotal(stats: unknown): number {
  let total = 0;
  for (const markets of Object.values((stats as { trades: SentByStream }).trades)) {
    for (const bySymbol of Object.values(markets)) {
      for (const sent of Object.values(bySymbol)) total += sent;
    }
  }
  return total;
}

// User and system time the process has used, in seconds (the kernel counts in 1/100 s).
export function cpuSeconds(pid: number | undefined): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  const ticksPerS = 100;
  return (Number(fields[11]) + Number(fields[12])) / ticksPerS;
}

// The part of the run where every stream was sending: from a tenth of the trades sent to nine tenths.
export function steadyWindow(samples: Sample[], want: number): [Sample, Sample] {
  const from = samples.find((sample) => sample.sent >= want * 0.1) ?? samples[0];
  const to = samples.find((sample) => sample.sent >= want * 0.9) ?? samples[samples.length - 1];
  return [from, to];
}

// The value at `share` of the way up the sorted values; NaN for none.
export function percentile(values: number[], share: number): number {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}
