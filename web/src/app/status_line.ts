// The status bar and the streams' health: each snapshot, pushed or polled, keeps the page-wide stale test,
// fills the bar, marks the top bar stale and reaches the watchlist and the chart; while the remote link is
// down the bar says so instead.
import { elem } from "../shell/elem";
import { everySecond } from "../shell/timing";
import {
  clockText, publishStale, readHealth, staleStreams, staleTooltip, statusTexts, unreachableText, type HealthSnapshot,
} from "../shell/status_bar";

export interface StatusParts {
  // the snapshot as the back end sent it, for the watchlist's stream rows
  health(raw: unknown): void;
  topBar(): { setStale(stale: boolean, tooltip: string): void };
  chart(): {
    onHealth(snapshot: HealthSnapshot): void;
    // each redraw, with the back end's time: what the chart shows of a silent feed
    onClock(snapshot: HealthSnapshot, nowMs: number): void;
    readonly view?: { source: string };
  };
  symbol(): string;
  tz(): string;
}

export class StatusLine {
  // False while the remote link is down; answers that were on their way then no longer describe the streams.
  reachable = true;
  private last: { snapshot: HealthSnapshot; at: number } | null = null;

  constructor(
    private bar: HTMLElement,
    private parts: StatusParts,
  ) {
    // drawn again each second: its clock moves and a stream goes silent between snapshots
    everySecond(() => this.redraw());
  }

  take(raw: unknown): void {
    if (!this.reachable) return;
    const parts = this.parts;
    const snapshot = readHealth(raw);
    publishStale(snapshot);
    parts.health(raw);
    const symbol = parts.symbol();
    const stale = staleStreams(snapshot, symbol);
    parts.topBar().setStale(stale.length > 0, staleTooltip(stale));
    this.last = { snapshot, at: Date.now() };
    this.redraw();
    parts.chart().onHealth(snapshot);
  }

  unreachable(): void {
    this.last = null;
    this.fill([elem("span", { class: "down", text: unreachableText })]);
  }

  private redraw(): void {
    if (!this.reachable) {
      this.unreachable();
      return;
    }
    if (!this.last) return;
    const { snapshot, at } = this.last;
    const backEndNow = snapshot.ts > 0 ? snapshot.ts + (Date.now() - at) : Date.now();
    this.fill(statusTexts(snapshot, this.parts.symbol(), backEndNow).map((text) => elem("span", { text })));
    this.parts.chart().onClock(snapshot, backEndNow);
  }

  private fill(texts: HTMLElement[]): void {
    const source = this.parts.chart().view?.source;
    this.bar.replaceChildren(
      ...texts,
      elem("span", { class: "sp" }),
      ...(source ? [elem("span", { class: "dim", text: `candles: ${source}` })] : []),
      elem("span", { class: "mono", text: clockText(new Date(), this.parts.tz()) }),
    );
  }
}
