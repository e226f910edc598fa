// The texts the footprint layer writes over the chart: history loading, where multi-venue bars
// begin, and why no cells are shown.

export interface NoteState {
  historyMsg: string;
  liveStart: number;
  bufferStart: number;
  anyCells: boolean;
  err: string;
  fetching: boolean;
  // the first free pixel row below the legend, which the notes must not cover
  top: number;
}

export interface Note {
  text: string;
  y: number;
}

export const noTickData =
  "No tick data for the visible bars (tick buffer starts when the app starts + ~30 min seed). Zoom to the latest bars.";
const historyOnlyGapMs = 120000;
// baselines of the 11 px notes: the first clear of the legend above it, the second a line below it
const firstBaselinePx = 14;
const lineStepPx = 18;

const utcClock = (ms: number) => new Date(ms).toISOString().slice(11, 16);

export function footprintNotes(state: NoteState): Note[] {
  const first = state.top + firstBaselinePx;
  const notes: Note[] = [];
  if (state.historyMsg) notes.push({ text: state.historyMsg, y: first });
  else if (state.liveStart > 0 && state.bufferStart > 0 && state.liveStart - state.bufferStart > historyOnlyGapMs) {
    notes.push({
      text: `Bars before ${utcClock(state.liveStart)} UTC use Binance perp prints only (history); newer bars aggregate the selected venues.`,
      y: first,
    });
  }
  if (!state.anyCells) {
    const text = state.err ? `Footprint error: ${state.err}` : state.fetching ? "Loading footprint…" : noTickData;
    notes.push({ text, y: first + lineStepPx });
  }
  return notes;
}
