// Rectangles sorted into bins, each bin painted as one path with one fill: the heat layers' way of drawing
// a few hundred thousand cells in a few dozen fills. The buffers grow as needed and are kept between paints,
// which are synchronous, so a paint allocates nothing once they have grown.
export class RectBins {
  private lists: Float64Array[];
  private counts: Int32Array;

  constructor(bins: number) {
    this.lists = Array.from({ length: bins }, () => new Float64Array(1024));
    this.counts = new Int32Array(bins);
  }

  clear(): void {
    this.counts.fill(0);
  }

  add(bin: number, x: number, y: number, w: number, h: number): void {
    let list = this.lists[bin];
    const at = this.counts[bin];
    if (at + 4 > list.length) {
      const grown = new Float64Array(list.length * 2);
      grown.set(list);
      this.lists[bin] = list = grown;
    }
    list[at] = x;
    list[at + 1] = y;
    list[at + 2] = w;
    list[at + 3] = h;
    this.counts[bin] = at + 4;
  }

  // Each bin that holds a rectangle gets its one fill, in the colour `color` gives it.
  fill(ctx: CanvasRenderingContext2D, color: (bin: number) => string): void {
    this.lists.forEach((list, bin) => {
      const count = this.counts[bin];
      if (count > 0) fillRects(ctx, list, color(bin), count);
    });
  }
}

// One fill for a list of rectangles (x, y, width, height, …), its first `count` numbers.
export function fillRects(ctx: CanvasRenderingContext2D, list: ArrayLike<number>, color: string, count = list.length): void {
  ctx.beginPath();
  for (let i = 0; i < count; i += 4) ctx.rect(list[i], list[i + 1], list[i + 2], list[i + 3]);
  ctx.fillStyle = color;
  ctx.fill();
}
