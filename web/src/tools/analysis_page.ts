// The analysis page: a back-end job gathers each ticker's metrics, and every finished coin gets a card with a
// plain-language read-out.
import "./tools.css";
import { errorText } from "../shell/error_text";
import { elem } from "../shell/elem";
import { failedText, parseTickers, analysisProgressText, readResult } from "./analysis_rules";
import { coinCard } from "./coin_card";
import { JobFollower, isRunning, progressPct, type JobRecord } from "./job_follow";
import { errorCard, pageHead, ProgressBlock, toolButton } from "./page_parts";
import type { ToolDeps } from "./tool_deps";

export interface AnalysisPage {
  el: HTMLElement;
  run(tickers: string[]): void;
  attach(jobId: string): void;
}

const pollPeriodMs = 1500;
const eventPollDelayMs = 100;

// `tool` is the tab's own settings object, kept in the UI state.
export function analysisPage(tool: Record<string, unknown>, deps: ToolDeps): AnalysisPage {
  let running = false;
  let cardsShown = 0;
  const box = elem("input", {
    class: "tp-input",
    type: "text",
    placeholder: "BTC, ETH, SOL, PEPE…",
    autocapitalize: "characters",
    value: typeof tool.tickers === "string" ? tool.tickers : "",
    onInput: () => {
      tool.tickers = box.value;
      deps.saveSoon();
    },
    onKeydown: (event: KeyboardEvent) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) void start();
    },
  });
  const analyseButton = toolButton("func", "Analyze", () => void start());
  const cancelButton = elem("button", { text: "Cancel", hidden: true, onClick: () => cancelFollowed() });
  const progress = new ProgressBlock();
  const cards = elem("div", { class: "tp-cards" });

  const follower = new JobFollower({
    invoke: deps.invoke, listen: deps.listen, timers: deps.timers, resultsKey: "analysis",
    periodMs: pollPeriodMs, eventDelayMs: eventPollDelayMs, onReply: (job) => onReply(job),
  });

  function setRunning(on: boolean): void {
    running = on;
    analyseButton.disabled = on;
    cancelButton.hidden = !on;
  }

  function cancelFollowed(): Promise<unknown> {
    if (!follower.followed) return Promise.resolve();
    return deps.invoke("tool_job_cancel", { jobId: follower.followed }).catch(() => {});
  }

  function onReply(job: JobRecord): void {
    for (const raw of job.results.slice(cardsShown)) {
      const result = readResult(raw);
      cards.append(result.metrics ? coinCard(result, result.metrics, deps) : errorCard(failedText(result)));
    }
    cardsShown = Math.max(cardsShown, job.results.length);
    setRunning(isRunning(job));
    if (running) progress.show(analysisProgressText(job), progressPct(job));
    else progress.hide();
  }

  function follow(jobId: string): void {
    cards.replaceChildren();
    cardsShown = 0;
    follower.follow(jobId);
  }

  async function start(given?: string[]): Promise<void> {
    const tickers = (given ?? [box.value]).flatMap(parseTickers);
    if (tickers.length === 0) return;
    if (running) await cancelFollowed();
    box.value = tickers.join(", ");
    tool.tickers = box.value;
    deps.saveSoon();
    analyseButton.disabled = true;
    cards.replaceChildren();
    progress.show("Starting…", 0);
    let reply: unknown;
    try {
      reply = await deps.invoke("tool_analysis_start", { tickers });
    } catch (error) {
      analyseButton.disabled = false;
      progress.hide();
      cards.append(errorCard(errorText(error)));
      return;
    }
    setRunning(true);
    follow(String((reply as { job_id?: unknown } | null)?.job_id ?? ""));
  }

  const el = elem(
    "div",
    { class: "tp-page tp-analysis" },
    pageHead("func", "Analysis", "Positioning, funding, open interest, valuation and momentum for any ticker — with a plain-English read-out. Binance + CoinGecko."),
    elem(
      "div",
      { class: "tp-card" },
      elem("div", { class: "tp-label", text: "Tickers (comma separated)" }),
      box,
      elem("div", { class: "tp-buttons", style: { marginTop: "8px" } }, analyseButton, cancelButton),
    ),
    progress.el,
    cards,
  );
  return {
    el,
    run: (tickers) => void start(tickers.map(String)),
    attach: (jobId) => {
      setRunning(false);
      follow(jobId);
    },
  };
}
