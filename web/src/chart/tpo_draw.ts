// Drawing the TPO letter profile of each day session on screen: a coloured box per letter and row, the
// letters where the boxes are large enough, the POC row outlined, and the VAH, VAL, POC and mid lines.
import { hLine } from "./canvas_shapes";
import type { ProfileScene } from "./profile_draw";
import { tpoFromCandles, tpoLetters, type Session, type TpoProfile } from "./volume_profile";

const minPeriodMs = 1800000;
const hues = [0, 30, 55, 95, 140, 170, 195, 220, 250, 280, 310, 335];
// the box colour of each hue outside (0) and inside (1) the value area
const boxColors = hues.map((hue) => [0.5, 0.85].map((alpha) => `hsla(${hue}, 55%, 52%, ${alpha})`));
const letterColor = "#0c0f14";
const namedWidthPx = 90;

export function drawTpo(ctx: CanvasRenderingContext2D, sessions: readonly Session[], tfMs: number, scene: ProfileScene): void {
  const period = Math.max(tfMs, minPeriodMs);
  for (const session of sessions) {
    const start = scene.x(session.start);
    if (start === null || start > scene.w) continue;
    const end = scene.x(session.end) ?? scene.w;
    if (end < 0) continue;
    const tpo = tpoFromCandles(session.cs, scene.r, period);
    if (!tpo) continue;
    drawLetters(ctx, tpo, start, end, scene);
    drawLines(ctx, tpo, session, start, end, scene);
  }
}

function drawLetters(ctx: CanvasRenderingContext2D, tpo: TpoProfile, start: number, end: number, scene: ProfileScene): void {
  const rowPx = rowHeightPx(tpo, scene);
  const most = tpo.rows.reduce((m, row) => Math.max(m, row.ls.length), 1);
  const w = Math.max(2, Math.min(rowPx ?? 10, 16, (0.95 * (end - start)) / most));
  const boxW = w <= 5 ? w : w - 1;
  const written = w >= 7;
  for (const row of tpo.rows) {
    const top = scene.y((row.g + 1) * tpo.r);
    const bottom = scene.y(row.g * tpo.r);
    if (top === null || bottom === null || bottom < 0 || top > scene.h) continue;
    const height = bottom - top;
    const inside = row.g >= tpo.vaLo && row.g <= tpo.vaHi ? 1 : 0;
    const withText = written && height >= 8;
    if (withText) {
      ctx.font = `600 ${Math.min(w, height) - 1}px monospace`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
    }
    row.ls.forEach((letter, j) => {
      const x = start + j * w;
      if (x > scene.w) return;
      ctx.fillStyle = boxColors[letter % hues.length][inside];
      ctx.fillRect(x, top, boxW, Math.max(1, height - 1));
      if (!withText) return;
      ctx.fillStyle = letterColor;
      ctx.fillText(tpoLetters[letter], x + boxW / 2, top + height / 2);
    });
    if (row.g === tpo.poc) {
      ctx.strokeStyle = scene.color("poc");
      ctx.lineWidth = 1.2;
      ctx.strokeRect(start, top, row.ls.length * w, height);
    }
  }
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
}

function rowHeightPx(tpo: TpoProfile, scene: ProfileScene): number | null {
  const a = scene.y(0);
  const b = scene.y(tpo.r);
  return a === null || b === null ? null : Math.abs(a - b);
}

function drawLines(ctx: CanvasRenderingContext2D, tpo: TpoProfile, session: Session, start: number, end: number, scene: ProfileScene): void {
  let hi = -Infinity;
  let lo = Infinity;
  for (const c of session.cs) {
    hi = Math.max(hi, c.high);
    lo = Math.min(lo, c.low);
  }
  const r = tpo.r;
  const lines: Array<[string, number, string, number, number[]]> = [
    ["VAH", (tpo.vaHi + 1) * r, "rgba(200,205,215,.8)", 1, []],
    ["VAL", tpo.vaLo * r, "rgba(200,205,215,.8)", 1, []],
    ["POC", (tpo.poc + 0.5) * r, "#ffffff", 1.6, []],
    ["Mid", (hi + lo) / 2, "rgba(246,70,93,.7)", 1, [4, 3]],
  ];
  const from = Math.max(0, start);
  const to = Math.min(scene.w, end);
  const named = end - start > namedWidthPx;
  ctx.font = "10px monospace";
  for (const [name, price, color, width, dash] of lines) {
    const y = scene.y(price);
    if (y === null) continue;
    hLine(ctx, from, to, y, color, width, dash);
    if (!named) continue;
    ctx.fillStyle = color;
    ctx.fillText(name, start + 3, y - 6);
  }
  ctx.setLineDash([]);
}
