// The notes the studies add during one paint, written last at the plot's bottom left over a dim box.
import { colorAlpha } from "../shell/color";

export interface NoteColors {
  bg: string;
  dim: string;
  font: string;
}

export class StudyNotes {
  list: string[] = [];

  note(text: string): void {
    if (!this.list.includes(text)) this.list.push(text);
  }

  clear(): void {
    this.list = [];
  }

  flush(ctx: CanvasRenderingContext2D, plotHeight: number, colors: NoteColors): void {
    ctx.font = `10.5px ${colors.font}`;
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    this.list.forEach((text, i) => {
      const y = plotHeight - 46 - 15 * i;
      ctx.fillStyle = colorAlpha(colors.bg, 0.7);
      ctx.fillRect(6, y - 7, ctx.measureText(text).width + 8, 14);
      ctx.fillStyle = colors.dim;
      ctx.fillText(text, 10, y);
    });
    this.clear();
  }
}
