// The analyzer's commands for the scripted back end: stored runs by id, a start that hands out the next run id
// and records its parameters, and the run status the test sets; the test pushes the "analyzer" events itself.
import type { CommandBody } from "./fake_backend";

export interface AnalyzerScript {
  runs: Map<string, Record<string, unknown>>;
  status: unknown;
  nextRun: string;
  // a start while this is true answers as the back end does for a run already going
  busy: boolean;
}

export function analyzerCommands(script: AnalyzerScript): Record<string, CommandBody> {
  const stored = (id: unknown) => {
    const run = script.runs.get(String(id));
    if (!run) throw new Error(`no stored analyzer run '${String(id)}'`);
    return run;
  };
  return {
    analyzer_status: () => script.status,
    analyzer_start: () => ({ run_id: script.nextRun, already_running: script.busy }),
    analyzer_cancel: () => null,
    analyzer_runs: () =>
      [...script.runs.values()]
        .map((run): Record<string, unknown> => ({ ...(run.summary as Record<string, unknown>), run_id: run.run_id, params: run.params }))
        .sort((a, b) => Number(b.finished) - Number(a.finished)),
    analyzer_run: ({ id }) => stored(id),
    analyzer_export: ({ id, format }) => {
      const run = stored(id);
      const moves = run.moves as Array<Record<string, unknown>>;
      if (format === "json") return JSON.stringify(moves);
      return ["symbol,start,pct", ...moves.map((move) => `${String(move.symbol)},${String(move.start)},${String(move.pct)}`)].join("\n");
    },
  };
}
