// Counts the trainer's slow calls in flight, so the page shows its progress strip only for loads that take a
// while: a call that ends within the delay never shows it.
export type LoadListener = (inFlight: number) => void;

// A strip that blinks up for every quick step reads as flicker; past this a trader wants to see the wait.
export const showDelayMs = 600;

export class LoadTracker {
  private inFlight = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private listeners: LoadListener[] = [];

  constructor(private delayMs = showDelayMs) {}

  get busy(): boolean {
    return this.inFlight > 0;
  }

  listen(listener: LoadListener): void {
    this.listeners.push(listener);
  }

  // Counts the call while it runs; its answer or failure passes through unchanged.
  track<T>(call: Promise<T>): Promise<T> {
    this.rise();
    return call.finally(() => this.fall());
  }

  private rise(): void {
    this.inFlight += 1;
    if (this.inFlight !== 1) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      if (this.inFlight > 0) this.tell(this.inFlight);
    }, this.delayMs);
  }

  private fall(): void {
    this.inFlight = Math.max(0, this.inFlight - 1);
    if (this.inFlight > 0) return;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.tell(0);
  }

  private tell(inFlight: number): void {
    for (const listener of this.listeners) listener(inFlight);
  }
}
