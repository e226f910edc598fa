// Tags on the price axis, kept off the live price label: a tag that would overlap it goes 33 px under
// the last close.

export interface TagArea {
  // plot width: the axis starts there
  w: number;
  axisW: number;
  // y of the last close, null without one
  liveY: number | null;
  mono: string;
}

const tagH = 16;

export function tagY(y: number, liveY: number | null): number {
  return liveY !== null && y > liveY - tagH && y < liveY + 41 ? liveY + 33 : y;
}

export function priceTag(ctx: CanvasRenderingContext2D, area: TagArea, y: number, text: string, fill: string, ink: string): void {
  const at = tagY(y, area.liveY);
  ctx.fillStyle = fill;
  ctx.fillRect(area.w, at - tagH / 2, area.axisW, tagH);
  ctx.fillStyle = ink;
  ctx.font = `11px ${area.mono}`;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillText(text, area.w + 4, at);
}
