// The texts the footprint layer writes over the chart: history loading, where multi-venue bars
// begin, and why no cells are shown.

export interface NoteState {
  historyMsg: string;
  liveStart: number;
  bufferStart: number;
  anyCells: boolean;
  err: string;
  fetching: boolean;
}

export interface Note {
  text: string;
  y: number;
}

export const noTickData =
  "No tick data for the visible bars (tick buffer starts when the app starts + ~30 min seed). Zoom to the latest bars.";
const historyOnlyGapMs = 120000;

const utcClock = (ms: number) => new Date(ms).toISOString().slice(11, 16);

export function footprintNotes(state: NoteState): Note[] {
  const notes: Note[] = [];
  if (state.historyMsg) notes.push({ text: state.historyMsg, y: 22 });
  else if (state.liveStart > 0 && state.bufferStart > 0 && state.liveStart - state.bufferStart > historyOnlyGapMs) {
    notes.push({
      text: `Bars before ${utcClock(state.liveStart)} UTC use Binance perp prints only (history); newer bars aggregate the selected venues.`,
      y: 22,
    });
  }
  if (!state.anyCells) {
    const text = state.err ? `Footprint error: ${state.err}` : state.fetching ? "Loading footprint…" : noTickData;
    notes.push({ text, y: 40 });
  }
  return notes;
}
