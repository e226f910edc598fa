// The plot's chip while no selected source brings trades: every stream of the chart's venues is silent,
// reconnecting or stale, so the candles, the price and the tape stand still for want of a feed, not a market.
import { elem } from "../shell/elem";
import { silentStream, type HealthSnapshot, type StreamHealth } from "../shell/status_bar";
import { sourceLabel } from "../transport/venues";

export interface FeedSilence {
  text: string;
  // one line per source: its name, what it is doing and its last trade's age
  tip: string;
}

const downStates = new Set(["reconnecting", "stale"]);

const seconds = (ms: number) => `${Math.max(0, Math.floor(ms / 1000))}s`;

function quietAs(stream: StreamHealth, nowMs: number): string | null {
  if (downStates.has(stream.state)) return stream.state;
  return silentStream(stream, nowMs) ? "silent" : null;
}

// nowMs is the back end's time; null while any selected source still trades, or none is streamed.
export function feedSilence(snapshot: HealthSnapshot, symbol: string, mask: number, nowMs: number): FeedSilence | null {
  const selected = snapshot.streams.filter(
    (stream) => stream.symbol === symbol && stream.state !== "unsupported" && ((mask >>> stream.src) & 1) === 1,
  );
  const quiet = selected.map((stream) => quietAs(stream, nowMs));
  if (selected.length === 0 || quiet.some((state) => state === null)) return null;
  const lastTrade = Math.max(...selected.map((stream) => stream.lastTradeMs));
  const age = (at: number) => (at > 0 ? ` ${seconds(nowMs - at)}` : "");
  const tip = selected.map((stream, i) => {
    const note = stream.note ? ` (${stream.note})` : "";
    return `${sourceLabel(stream.src)}: ${quiet[i]}${age(stream.lastTradeMs)}${note}`;
  });
  return { text: `no trades${age(lastTrade)}`, tip: tip.join("\n") };
}

export class SilenceChip {
  readonly el = elem("div", { class: "silence-chip" });

  constructor() {
    this.el.hidden = true;
  }

  show(silence: FeedSilence | null): void {
    this.el.hidden = silence === null;
    this.el.textContent = silence?.text ?? "";
    this.el.title = silence?.tip ?? "";
  }
}
