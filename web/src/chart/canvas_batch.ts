// Canvas calls gathered by paint state, so a frame of thousands of footprint cells sets each colour,
// opacity and font once instead of once a cell.

// Opacity kept to the 256 steps the canvas stores anyway.
const alphaSteps = 255;

// Rectangles by colour and opacity. Each is filled on its own: one path of many rectangles records
// faster but paints slower.
export class RectBatch {
  private groups = new Map<string, Array<number[] | undefined>>();

  add(color: string, alpha: number, x: number, y: number, w: number, h: number): void {
    let byAlpha = this.groups.get(color);
    if (!byAlpha) {
      byAlpha = [];
      this.groups.set(color, byAlpha);
    }
    const step = Math.round(Math.min(1, Math.max(0, alpha)) * alphaSteps);
    const rects = (byAlpha[step] ??= []);
    rects.push(x, y, w, h);
  }

  fill(ctx: CanvasRenderingContext2D): void {
    for (const [color, byAlpha] of this.groups) {
      ctx.fillStyle = color;
      byAlpha.forEach((rects, step) => {
        if (!rects) return;
        ctx.globalAlpha = step / alphaSteps;
        for (let i = 0; i < rects.length; i += 4) ctx.fillRect(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
      });
    }
    this.groups.clear();
    ctx.globalAlpha = 1;
  }
}

interface TextGroup {
  font: string;
  color: string;
  align: CanvasTextAlign;
  texts: string[];
  at: number[];
}

// Texts centred vertically on their y, by font, colour and alignment.
export class TextBatch {
  private groups = new Map<string, TextGroup>();

  add(font: string, color: string, align: CanvasTextAlign, text: string, x: number, y: number): void {
    const key = `${font}\n${color}\n${align}`;
    let group = this.groups.get(key);
    if (!group) {
      group = { font, color, align, texts: [], at: [] };
      this.groups.set(key, group);
    }
    group.texts.push(text);
    group.at.push(x, y);
  }

  fill(ctx: CanvasRenderingContext2D): void {
    ctx.globalAlpha = 1;
    ctx.textBaseline = "middle";
    for (const { font, color, align, texts, at } of this.groups.values()) {
      ctx.font = font;
      ctx.fillStyle = color;
      ctx.textAlign = align;
      texts.forEach((text, i) => ctx.fillText(text, at[2 * i], at[2 * i + 1]));
    }
    this.groups.clear();
  }
}
