// The data panel of a shitcoin session: the back end's card of the coin's metrics at the replay cursor, each
// value tagged with how far it can be trusted, and the funding and open-interest minis under the chart.
// One load at a time; requests during a load fold into one more. Every back-end text goes in as text.
import { elem } from "../shell/elem";
import { errorText } from "../shell/error_text";
import { list, num, rec, recs, str, type Rec } from "../tools/analyzer_records";
import { attachTips, miniFunding, miniOi, type TimeLabel } from "./svg_charts";

export const qualityTags: Readonly<Record<string, { label: string; explanation: string }>> = {
  exact: { label: "exact", explanation: "Exchange data as it stood at the cursor" },
  derived: { label: "derived", explanation: "Computed from exchange data at the cursor" },
  approx: { label: "approx", explanation: "Best available reconstruction, not exact" },
  missing: { label: "missing", explanation: "Not available for this time. Left empty, never filled with a current value" },
};

export function qualityTag(quality: string, note: string): HTMLElement | null {
  const tag = qualityTags[quality];
  if (!tag) return null;
  return elem("span", { class: `bt-q bt-q-${quality}`, title: `${tag.label}: ${note || tag.explanation}`, text: tag.label });
}

// Flags arrive with a leading emoji; the coloured edge already says how serious they are.
export function flagText(text: string): string {
  return text.replace(/^[\p{Extended_Pictographic}\uFE0F\u200D]+\s*/u, "");
}

const sevColours: Readonly<Record<string, string>> = { red: "var(--down)", yellow: "var(--poc)", green: "var(--up)", blue: "var(--accent)" };
const badgeColours: Readonly<Record<string, string>> = { short: "var(--up)", long: "var(--down)", fund: "var(--poc)", vol: "var(--accent)" };

function scoreColour(score: number): string {
  if (score >= 75) return "var(--down)";
  if (score >= 50) return "var(--poc)";
  if (score >= 25) return "var(--accent)";
  return "var(--up)";
}

function scoreBlock(score: Rec): HTMLElement {
  const value = num(score.score);
  const [used, total] = [num(score.used) ?? 0, num(score.total) ?? 0];
  const pill = value !== undefined
    ? elem("span", {
        class: "bt-pill bt-score", text: `Stress score ${value}/100 · ${str(score.label)}`,
        style: { color: scoreColour(value), background: `color-mix(in srgb, ${scoreColour(value)} 12%, transparent)` },
      })
    : elem("span", { class: "bt-pill bt-score dim", text: `Stress score: partial ${used}/${total}`, style: { background: "var(--bg2)" } });
  const summary = value !== undefined
    ? `Built from all ${total} components`
    : `Only ${used} of ${total} components are available, so there is no score or label (scores built from fewer inputs are not comparable)`;
  const items = recs(score.components).map((part) => {
    const on = part.used === true;
    const points = on ? `${(num(part.points) ?? 0).toFixed(1)} / ${num(part.max) ?? 0}` : "not available";
    return elem("li", { class: on ? "bt-comp used" : "bt-comp unused" }, `${str(part.name)}: ${points}`, str(part.why) ? elem("span", { class: "dim", text: ` (${str(part.why)})` }) : null);
  });
  return elem("div", { class: "bt-scorebox" }, pill, elem("details", {}, elem("summary", { text: summary }), elem("ul", {}, ...items)));
}

const textList = (value: unknown) => list(value).filter((item): item is string => typeof item === "string");
const maxWarnings = 4;

export function panelCard(value: unknown, symbol: string | null): HTMLElement {
  const card = rec(value);
  if (card.available !== true) return elem("div", { class: "dim", text: str(card.reason) || "No data panel for this session." });
  const quality = card.price_quality ? rec(card.price_quality) : null;
  const parts: Array<HTMLElement | null> = [
    elem("div", { class: "bt-panel-head" }, elem("b", { text: symbol ?? "" }), " ", elem("span", { class: "bt-price", text: str(card.price) })),
    elem(
      "div",
      { class: "bt-change" },
      elem("span", { text: str(card.change_24h), style: { color: card.change_positive === true ? "var(--up)" : "var(--down)" } }),
      " 24h ",
      quality ? qualityTag(str(quality.q), str(quality.note)) : null,
    ),
    card.score ? scoreBlock(rec(card.score)) : null,
    elem("div", { class: "bt-badges" }, ...recs(card.badges).map((badge) => elem("span", { class: "bt-badge", text: str(badge.text), style: { color: badgeColours[str(badge.cls)] ?? "var(--dim)" } }))),
    elem("div", { class: "bt-flags" }, ...recs(card.flags).map((flag) => {
      const edge = sevColours[str(flag.sev)];
      return elem("div", { class: edge ? "bt-flag" : "bt-flag dim", style: { borderLeftColor: edge ?? "var(--line)" }, text: flagText(str(flag.text)) });
    })),
    elem("table", { class: "bt-rows" }, ...recs(card.rows).map((row) =>
      elem(
        "tr",
        {},
        elem("td", { class: "dim", text: str(row.label) }),
        elem("td", { class: row.flag === true ? "bt-hot" : null, text: str(row.value) }),
        elem("td", {}, qualityTag(str(row.quality), str(row.note))),
      ),
    )),
  ];
  const warnings = textList(card.warnings);
  if (warnings.length) {
    parts.push(elem("div", { class: "bt-warn", text: `Some fields unavailable: ${warnings.slice(0, maxWarnings).join("; ")}${warnings.length > maxWarnings ? "…" : ""}` }));
  }
  parts.push(elem(
    "details",
    { class: "bt-diffs" },
    elem("summary", { text: "Differences from the original tool" }),
    elem("h5", { text: "Fixed deliberately" }),
    elem("ul", {}, ...textList(card.fixes).map((fix) => elem("li", { text: fix }))),
    elem("h5", { text: "Kept as-is (differs from reality)" }),
    elem("ul", {}, ...textList(card.quirks).map((quirk) => elem("li", { text: quirk }))),
  ));
  return elem("div", { class: "bt-card" }, ...parts);
}

const pairs = (value: unknown): Array<[number, number]> =>
  list(value).map((pair) => (Array.isArray(pair) ? [num(pair[0]) ?? Number.NaN, num(pair[1]) ?? Number.NaN] : [Number.NaN, Number.NaN]));

export function miniCharts(value: unknown, timeLabel: TimeLabel): HTMLElement[] {
  const series = rec(value);
  return [
    elem("div", { class: "bt-mini" }, elem("div", { class: "dim", text: "Funding settlements (%)" }), miniFunding(pairs(series.funding), timeLabel)),
    elem("div", { class: "bt-mini" }, elem("div", { class: "dim", text: "Open interest (USD, hourly)" }), miniOi(pairs(series.oi), timeLabel)),
  ];
}

export interface PanelClient {
  panel(sessionId: number): Promise<unknown>;
  panelSeries(sessionId: number): Promise<unknown>;
}

export interface PanelHost {
  client: PanelClient;
  session(): number | null;
  // none in blind mode
  symbol(): string | null;
  minisOn(): boolean;
  timeLabel: TimeLabel;
  panel: HTMLElement;
  minis: HTMLElement;
  tip: HTMLElement;
  now?: () => number;
}

const defaultThrottleMs = 1200;
// the tip sits right of and above the pointer, clear of the small charts it explains
const tipDx = 12;
const tipDy = -28;

export class MetricsPanel {
  private running = false;
  private pending = false;
  private lastEnd = 0;
  private readonly now: () => number;

  constructor(private readonly host: PanelHost) {
    this.now = host.now ?? (() => Date.now());
    attachTips(host.minis, host.tip, tipDx, tipDy);
  }

  reset(): void {
    this.host.panel.replaceChildren(elem("div", { class: "dim", text: "Loading metrics…" }));
    this.host.minis.replaceChildren();
  }

  throttled(minGapMs = defaultThrottleMs): void {
    if (this.now() - this.lastEnd >= minGapMs) void this.refresh();
  }

  async refresh(): Promise<void> {
    const id = this.host.session();
    if (id === null) return;
    if (this.running) {
      this.pending = true;
      return;
    }
    this.running = true;
    const { panel, minis, client } = this.host;
    panel.classList.add("bt-loading");
    // an answer for a session that was replaced meanwhile is dropped, and the new session loads next
    const current = () => this.host.session() === id || !(this.pending = true);
    try {
      const card = await client.panel(id);
      if (current()) panel.replaceChildren(panelCard(card, this.host.symbol()));
      if (current() && this.host.minisOn() && rec(card).available === true) {
        const series = await client.panelSeries(id);
        if (current()) minis.replaceChildren(...miniCharts(series, this.host.timeLabel));
      }
    } catch (error) {
      if (current()) panel.replaceChildren(elem("div", { class: "bt-error", style: { color: "var(--down)" }, text: errorText(error) }));
    } finally {
      panel.classList.remove("bt-loading");
      this.running = false;
      this.lastEnd = this.now();
    }
    if (this.pending) {
      this.pending = false;
      void this.refresh();
    }
  }
}
