// The scanner page: every Binance USDT perpetual checked for the chosen criteria in a back-end job, the
// flagged coins listed as they come in, and groups of them handed to the analysis page.
import "./tools.css";
import { errorText } from "../shell/error_text";
import { coinBase } from "../shell/chart_link";
import { elem } from "../shell/elem";
import { JobFollower, isRunning, progressPct, type JobRecord } from "./job_follow";
import { chip, errorCard, noteCard, pageHead, ProgressBlock, toolButton } from "./page_parts";
import { scanTable } from "./scan_table";
import {
  allChosen, criteria, emptyScanText, flaggedNote, groupTickers, readMinVolume, readModes, readScanRow, scanProgressText, toggleMode, volumeFloors,
  type ScanRow,
} from "./scanner_rules";
import type { ToolDeps } from "./tool_deps";

export interface ScannerPage {
  el: HTMLElement;
  attach(jobId: string): void;
}

const pollPeriodMs = 1500;
const eventPollDelayMs = 250;

// `tool` is the tab's own settings object, kept in the UI state.
export function scannerPage(tool: Record<string, unknown>, deps: ToolDeps): ScannerPage {
  let modes = readModes(tool.modes);
  let minVol = readMinVolume(tool.minVol);
  let shown = [...modes];
  let rows: ScanRow[] = [];
  let starting = false;
  let running = false;
  const groupChoice = new Set<string>();

  const chips = elem("div", { class: "tp-chips tp-modes" });
  const floors = elem("div", { class: "tp-chips" });
  const scanButton = toolButton("search", "Scan market", () => void start());
  const cancelButton = elem("button", { text: "Cancel", hidden: true, onClick: () => cancel() });
  const progress = new ProgressBlock();
  const out = elem("div", { class: "tp-out" });
  const group = elem("div", { class: "tp-out tp-group" });

  const store = () => {
    tool.modes = [...modes];
    tool.minVol = minVol;
    deps.saveSoon();
  };

  function drawSettings(): void {
    chips.replaceChildren(
      ...criteria.map((criterion) => chip(criterion.label, modes.includes(criterion.id), () => change(() => (modes = toggleMode(modes, criterion.id))))),
      chip("All", allChosen(modes), () => change(() => (modes = readModes([]))), "Select every criterion"),
    );
    floors.replaceChildren(...volumeFloors.map((floor) => chip(floor.label, minVol === floor.usd, () => change(() => (minVol = floor.usd)))));
  }

  function change(apply: () => void): void {
    apply();
    store();
    drawSettings();
  }

  const follower = new JobFollower({
    invoke: deps.invoke, listen: deps.listen, timers: deps.timers, resultsKey: "scan",
    periodMs: pollPeriodMs, eventDelayMs: eventPollDelayMs, onReply: (job) => onReply(job),
  });

  function setRunning(on: boolean): void {
    running = on;
    scanButton.disabled = on || starting;
    cancelButton.hidden = !on;
  }

  function onReply(job: JobRecord): void {
    if (job.traits.length > 0) shown = job.traits;
    rows = job.results.map(readScanRow);
    setRunning(isRunning(job));
    if (running || job.state === "cancelled") progress.show(scanProgressText(job), progressPct(job));
    else progress.hide();
    if (job.state === "error") {
      out.replaceChildren(errorCard(job.error || "Scan failed."));
      group.replaceChildren();
      return;
    }
    drawResults(job);
  }

  function drawResults(job: JobRecord): void {
    if (rows.length === 0) {
      if (running) out.replaceChildren();
      else out.replaceChildren(noteCard(emptyScanText(job)));
      group.replaceChildren();
      return;
    }
    out.replaceChildren(scanTable(rows, deps), elem("div", { class: "tp-note", text: flaggedNote(rows.length, running, shown) }));
    if (running) group.replaceChildren();
    else drawGroup();
  }

  function drawGroup(): void {
    const analyse = toolButton("func", "Analyze selected group", () => {
      const tickers = groupTickers(rows, [...groupChoice]);
      if (tickers.length === 0) out.append(elem("div", { class: "tp-note", text: "No flagged coins match all the selected traits together." }));
      else deps.openAnalysis(tickers);
    });
    analyse.disabled = groupChoice.size === 0;
    const toggles = criteria.map((criterion) =>
      chip(criterion.label, groupChoice.has(criterion.id), () => {
        if (!groupChoice.delete(criterion.id)) groupChoice.add(criterion.id);
        drawGroup();
      }),
    );
    group.replaceChildren(
      elem(
        "div",
        { class: "tp-card" },
        elem("div", { class: "tp-label", text: "Analyze coins flagged for ALL of" }),
        elem("div", { class: "tp-chips" }, ...toggles),
        analyse,
      ),
      elem("div", null, elem("button", { text: "Analyze all flagged", onClick: () => deps.openAnalysis(rows.map((row) => coinBase(row.symbol))) })),
    );
  }

  function clearOutput(): void {
    out.replaceChildren();
    group.replaceChildren();
  }

  async function start(): Promise<void> {
    if (running || starting) return;
    starting = true;
    scanButton.disabled = true;
    clearOutput();
    rows = [];
    shown = [...modes];
    progress.show("Loading symbol list…", 0);
    let reply: unknown;
    try {
      reply = await deps.invoke("tool_scan_start", { modes: [...modes], minVolume: minVol });
    } catch (error) {
      starting = false;
      scanButton.disabled = false;
      progress.hide();
      out.replaceChildren(errorCard(errorText(error)));
      return;
    }
    starting = false;
    setRunning(true);
    follower.follow(String((reply as { job_id?: unknown } | null)?.job_id ?? ""));
  }

  function cancel(): void {
    if (follower.followed) void deps.invoke("tool_job_cancel", { jobId: follower.followed }).catch(() => {});
  }

  drawSettings();
  const el = elem(
    "div",
    { class: "tp-page tp-scanner" },
    pageHead("search", "Scanner", "Every Binance USDT perpetual, checked for crowded funding, retail-vs-top-trader divergence and volume spikes."),
    elem(
      "div",
      { class: "tp-card" },
      elem("div", { class: "tp-label", text: "Scan for" }),
      chips,
      elem("div", { class: "tp-label", text: "Min 24h volume" }),
      floors,
      elem("div", { class: "tp-buttons" }, scanButton, cancelButton),
    ),
    progress.el,
    out,
    group,
  );
  return {
    el,
    attach: (jobId) => {
      clearOutput();
      follower.follow(jobId);
    },
  };
}
