// The order book the book studies draw: bucketed snapshots of the last half hour and the live levels, kept
// from the answers of `book_poll`, with the bucket the next poll asks for.
import { fmtNum } from "../shell/format";

// [bucket index, bid size, ask size]
export type SnapLevel = [number, number, number];
export interface BookSnap {
  t: number;
  m: number;
  l: SnapLevel[];
}
// [bucket index, size]
export type LiveLevel = [number, number];
export interface LiveBook {
  bids: LiveLevel[];
  asks: LiveLevel[];
}

export interface BookAnswer {
  tick?: number | null;
  bucket?: number;
  synced?: boolean;
  mid?: number | null;
  snaps?: BookSnap[];
  live?: LiveBook | null;
}

const keepMs = 1800000;
// about this many buckets across the ± range
const bucketsAcross = 220;

export function autoBucket(obBucket: number, rangeFraction: number, mid: number, tick: number): number {
  if (obBucket > 0) return Math.round(obBucket);
  if (!(tick > 0) || !(mid > 0)) return 1;
  return Math.max(1, Math.round((2 * rangeFraction * mid) / tick / bucketsAcross));
}

export class BookState {
  snaps: BookSnap[] = [];
  bucket = 0;
  tickSz = 0;
  live: LiveBook | null = null;
  synced = false;
  mid = 0;
  reqBucket = -1;
  bookNote = "";
  busy = false;

  // the price width of one bucket
  get bucketPrice(): number {
    return this.tickSz * this.bucket;
  }

  // A bucket other than the last one asked for starts the history afresh.
  ask(bucket: number): void {
    if (bucket === this.reqBucket) return;
    this.snaps = [];
    this.reqBucket = bucket;
  }

  since(): number {
    return this.snaps.length ? this.snaps[this.snaps.length - 1].t : 0;
  }

  take(answer: BookAnswer, now: number): void {
    if (typeof answer.tick === "number") this.tickSz = answer.tick;
    if (typeof answer.bucket === "number") this.bucket = answer.bucket;
    this.synced = answer.synced === true;
    if (typeof answer.mid === "number" && answer.mid > 0) this.mid = answer.mid;
    this.bookNote = "";
    const newest = this.since();
    for (const snap of answer.snaps ?? []) if (snap.t > newest) this.snaps.push(snap);
    const cut = now - keepMs;
    let old = 0;
    while (old < this.snaps.length && this.snaps[old].t < cut) old++;
    if (old) this.snaps.splice(0, old);
    if (answer.live) this.live = answer.live;
  }

  // Drops the history and the bucket asked for, as a change of the book studies' settings does.
  reset(): void {
    this.snaps = [];
    this.reqBucket = -1;
  }

  forget(): void {
    this.reset();
    this.live = null;
    this.synced = false;
    this.mid = 0;
    this.bookNote = "";
  }
}

// The legend of the book studies: resting value within 1 % of the mid on each side.
export function bookLegend(book: BookState): string {
  if (!book.synced) return "connecting…";
  const size = book.bucketPrice;
  let bid = 0;
  let ask = 0;
  for (const [k, s] of book.live?.bids ?? []) if (k * size >= book.mid * 0.99) bid += s * k * size;
  for (const [k, s] of book.live?.asks ?? []) if (k * size <= book.mid * 1.01) ask += s * k * size;
  const share = Math.round((bid / (bid + ask || 1)) * 100);
  return `±1%: bid $${fmtNum(bid, 1)} · ask $${fmtNum(ask, 1)} (${share}% bid)`;
}
