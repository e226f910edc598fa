// The analyzer tool page: choose a run's settings, start it and follow its progress, pick a stored run and
// read it as a pattern table, a list of moves or one move in detail, and export it.
import "./analyzer.css";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { Tab } from "../shell/ui_state";
import type { FeedHost } from "../overview/feed_host";
import type { Invoke } from "../transport/api";
import { analyzerTool, oldTradesNote, runParams, showsOldTradesNote, shownRows } from "./analyzer_settings";
import { rec, recs, runStatus, str, type Rec, type RunStatus } from "./analyzer_records";
import { progressPercent, progressText, runOptionText } from "./analyzer_texts";
import { moveDetail } from "./analyzer_detail";
import { card, chipRow, movesList, notesOf, patternTable, summaryCard } from "./analyzer_views";
import { errorText } from "../shell/error_text";

export interface AnalyzerDeps {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  isDesktop: boolean;
  host: FeedHost;
  tabs: () => readonly Tab[];
  saveSoon: () => void;
  openChart: (symbol: string) => void;
  toast: (text: string, durationMs: number) => void;
  download: (name: string, type: string, text: string) => void;
}

const intro =
  "Finds every big fast move on the Binance perpetuals and shows what happened before and around it: market data, footprint signals, spot vs perp CVD, onchain alerts and unlocks. Then compares that with quiet moments of the same coins.";
const noRunsText =
  "No runs yet. Pick the settings and press Analyze moves. A 2-day run over every coin takes a few minutes, longer with footprint on.";
const footprintTitle =
  "Rebuild footprint signals (exhaustion, absorption, stacked imbalances) from Binance trades. The slow part; Binance keeps trades for about 2 days.";
const comparisonTitle = "Also measure random quiet moments of the same coins, so the pattern table can show what is unusual before a move";

export function analyzerPage(tab: Tab, deps: AnalyzerDeps): { el: HTMLElement; onShow: () => void } {
  const tool = analyzerTool(tab);
  let status: RunStatus | null = null;
  let runs: Rec[] = [];
  let loaded: Rec | null = null;
  let openMove: Rec | null = null;
  let subscribed = false;
  let loading = 0;

  const controls = elem("div", { class: "az-card" });
  const progress = elem("div", { class: "az-card az-progress" });
  const runRow = elem("div", { class: "az-row" });
  const output = elem("div", { class: "az-output" });
  const el = elem(
    "div",
    { class: "az-page" },
    elem("div", { class: "az-head" }, icon("bars", 18), elem("h2", { text: "Analyzer" })),
    elem("div", { class: "az-note dim", text: intro }),
    controls,
    progress,
    runRow,
    output,
  );

  // A choice stored in the tab: saved with the document's delayed save, then drawn.
  const choose = (apply: () => void, redraw: () => void) => () => {
    apply();
    deps.saveSoon();
    redraw();
  };

  function drawControls(): void {
    const rows = shownRows(tool).map((row) =>
      chipRow(
        row.label,
        row.choices.map(([value, text]) => ({ text, on: tool[row.key] === value, pick: choose(() => (tool[row.key] = value), drawControls) })),
        row.title,
      ),
    );
    const toggle = (text: string, title: string, key: "fp" | "base") => ({ text, title, on: tool[key], pick: choose(() => (tool[key] = !tool[key]), drawControls) });
    const running = status?.state === "running";
    controls.replaceChildren(
      ...rows,
      chipRow("Include", [toggle("Footprint", footprintTitle, "fp"), toggle("Comparison", comparisonTitle, "base")]),
      ...(showsOldTradesNote(tool) ? [elem("div", { class: "az-note dim az-old-note", text: oldTradesNote })] : []),
      elem(
        "div",
        { class: "az-row" },
        elem("button", { class: "az-btn primary", disabled: running, onClick: () => void start() }, icon("search", 14), "Analyze moves"),
        running ? elem("button", { class: "az-btn", text: "Cancel", onClick: () => void deps.invoke("analyzer_cancel").catch(() => {}) }) : null,
      ),
    );
  }

  function drawProgress(): void {
    progress.hidden = !status || status.state === "done";
    if (!status || status.state === "done") return progress.replaceChildren();
    progress.replaceChildren(
      elem("div", { class: "az-progress-text", text: progressText(status) }),
      elem("div", { class: "az-bar" }, elem("div", { class: "az-fill", style: { width: `${progressPercent(status)}%` } })),
    );
  }

  // The controls change only when a run starts or stops running, not with each step of its progress.
  function setStatus(next: RunStatus): void {
    const wasRunning = status?.state === "running";
    status = next;
    if (wasRunning !== (next.state === "running")) drawControls();
    drawProgress();
  }

  async function start(): Promise<void> {
    let reply: Rec;
    try {
      reply = rec(await deps.invoke("analyzer_start", { params: runParams(tool, deps.tabs()) }));
    } catch (error) {
      deps.toast(errorText(error), 5000);
      return;
    }
    if (reply.already_running === true) deps.toast("A run is already going; showing its progress.", 3000);
    setStatus({ run_id: str(reply.run_id), state: "running", phase: "scan", done: 0, total: 0, current: "", moves_found: 0, waiting: false, error: null });
  }

  async function loadRun(id: string): Promise<void> {
    const ticket = ++loading;
    try {
      const run = rec(await deps.invoke("analyzer_run", { id }));
      if (ticket !== loading) return;
      loaded = run;
      openMove = null;
      tool.run = id;
      deps.saveSoon();
    } catch (error) {
      if (ticket !== loading) return;
      loaded = null;
      deps.toast(errorText(error), 4000);
    }
    drawOutput();
  }

  async function reloadRuns(wanted?: string): Promise<void> {
    try {
      runs = recs(await deps.invoke("analyzer_runs"));
    } catch {
      runs = [];
    }
    const ids = runs.map((summary) => str(summary.run_id));
    const chosen = wanted && ids.includes(wanted) ? wanted : tool.run && ids.includes(tool.run) ? tool.run : ids[0];
    const select = elem("select", { class: "az-runs", onChange: () => void loadRun(select.value) });
    select.append(...runs.map((summary) => elem("option", { value: str(summary.run_id), text: runOptionText(summary) })));
    if (chosen) select.value = chosen;
    runRow.replaceChildren(elem("span", { class: "az-label", text: "Run" }), select);
    if (chosen && chosen !== str(loaded?.run_id)) await loadRun(chosen);
    else drawOutput();
  }

  async function exportAs(format: "csv" | "json"): Promise<void> {
    const id = str(loaded?.run_id);
    try {
      if (deps.isDesktop) {
        const path = await deps.invoke("analyzer_save", { id, format });
        deps.toast(`Saved to ${path}`, 6000);
      } else {
        const text = await deps.invoke("analyzer_export", { id, format });
        deps.download(`kestrune-moves-${id}.${format}`, format === "csv" ? "text/csv" : "application/json", text);
      }
    } catch (error) {
      deps.toast(errorText(error), 5000);
    }
  }

  function drawOutput(): void {
    if (loaded && openMove) {
      const move = openMove;
      output.replaceChildren(moveDetail(loaded, move, { back: () => ((openMove = null), drawOutput()), openChart: deps.openChart, host: deps.host }));
      return;
    }
    if (!loaded) return output.replaceChildren(card(runs.length ? "Pick a run above." : noRunsText));
    const run = loaded;
    const moves = recs(run.moves);
    const view = tool.view === "moves"
      ? movesList(run, tool.sort, (sort) => choose(() => (tool.sort = sort), drawOutput)(), (move) => {
          openMove = move;
          drawOutput();
          output.scrollIntoView({ block: "start" });
        })
      : patternTable(run);
    output.replaceChildren(
      summaryCard(run, (format) => void exportAs(format)),
      chipRow("", [
        { text: "Patterns", on: tool.view === "patterns", pick: choose(() => (tool.view = "patterns"), drawOutput) },
        { text: `Moves (${moves.length})`, on: tool.view === "moves", pick: choose(() => (tool.view = "moves"), drawOutput) },
      ]),
      view,
      ...notesOf(run),
    );
  }

  function subscribe(): void {
    subscribed = true;
    deps.listen("analyzer", (payload) => {
      const next = runStatus(payload);
      const finished = next.state === "done" && status?.state !== "done";
      setStatus(next);
      if (finished) void reloadRuns(next.run_id);
    });
    deps.invoke("analyzer_status").then(
      (reply) => reply !== null && reply !== undefined && setStatus(runStatus(reply)),
      () => {},
    );
  }

  drawControls();
  drawProgress();
  drawOutput();
  return {
    el,
    onShow: () => {
      if (!subscribed) subscribe();
      void reloadRuns();
    },
  };
}
