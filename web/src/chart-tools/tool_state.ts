// The page-wide tool state the rail, the toolbar and the live drawing layer share, and the layer's undo
// history of whole drawing lists.

export interface ToolLayer {
  cancel(): void;
  undo(): void;
  redo(): void;
  setAllHidden(hidden: boolean): void;
  clearAll(): void;
  syncCursor(): void;
  // after a change made outside the layer: saved, into the history, redrawn
  edited(): void;
  // the drawing under a point of the main chart, null for none
  hitTest(x: number, y: number): { id: string } | null;
}

export const toolState: {
  layer: ToolLayer | null;
  // the armed tool id, null for the cursor
  tool: string | null;
  magnet: boolean;
  onTool: (() => void) | null;
} = { layer: null, tool: null, magnet: true, onTool: null };

export function setTool(tool: string | null): void {
  toolState.tool = tool;
  toolState.layer?.syncCursor();
  toolState.onTool?.();
}

const maxStates = 120;

// JSON texts of the list; the cursor is the state shown.
export class History {
  private entries: string[] = [];
  private at = -1;

  get size(): number {
    return this.entries.length;
  }

  // true when the text was a new state
  snapshot(text: string): boolean {
    if (this.entries[this.at] === text) return false;
    this.entries = this.entries.slice(0, this.at + 1);
    this.entries.push(text);
    if (this.entries.length > maxStates) this.entries.shift();
    this.at = this.entries.length - 1;
    return true;
  }

  undo(): string | null {
    if (this.at <= 0) return null;
    return this.entries[--this.at];
  }

  redo(): string | null {
    if (this.at >= this.entries.length - 1) return null;
    return this.entries[++this.at];
  }
}
