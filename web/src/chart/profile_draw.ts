// Drawing the volume profiles: one box per day session (or one for the visible bars) with its rows, the value
// area brighter than the rest, and the VAH, VAL and POC lines with their prices.
import { colorAlpha } from "../shell/color";
import type { Tab } from "../shell/ui_state";
import { hLine } from "./canvas_shapes";
import type { StudyOptions } from "./study_options";
import { profileFromCandles, type Session, type VolumeProfile } from "./volume_profile";

export interface ProfileScene {
  w: number;
  h: number;
  tab: Tab;
  so: StudyOptions;
  // row height in price
  r: number;
  x(t: number): number | null;
  y(price: number): number | null;
  price(value: number): string;
  color(name: string): string;
}

const vaAlpha = 0.5;
const outsideAlpha = 0.22;
const pocColor = "#f6465d";
const labelFont = "10px monospace";

interface Box {
  left: number;
  width: number;
  // the end of the box the bars grow from
  fromLeft: boolean;
  lineFrom: number;
  lineTo: number;
}

function sessionBox(tab: Tab, b: number, e: number, w: number, visible: boolean): Box {
  const leftPlaced = tab.vpPlacement === "left";
  const wanted = Number(tab.vpWidth);
  if (visible) return { left: leftPlaced ? 0 : w - wanted, width: wanted, fromLeft: leftPlaced, lineFrom: 0, lineTo: w };
  const width = Math.max(30, Math.min(wanted, 0.6 * (e - b)));
  const left = leftPlaced ? Math.max(b, 0) : Math.min(e, w) - width;
  return { left, width, fromLeft: leftPlaced, lineFrom: b, lineTo: e };
}

export function drawProfiles(ctx: CanvasRenderingContext2D, sessions: readonly Session[], visible: boolean, scene: ProfileScene): void {
  for (const session of sessions) {
    const profile = profileFromCandles(session.cs, scene.r, Number(scene.tab.vpVa) / 100);
    if (!profile) continue;
    const b = scene.x(session.start) ?? 0;
    const e = scene.x(session.end) ?? scene.w;
    if (!visible && (e < 0 || b > scene.w)) continue;
    const box = sessionBox(scene.tab, b, e, scene.w, visible);
    drawRows(ctx, profile, box, scene);
    drawLevels(ctx, profile, box, scene);
  }
}

function drawRows(ctx: CanvasRenderingContext2D, profile: VolumeProfile, box: Box, scene: ProfileScene): void {
  const { so, tab } = scene;
  const largest = profile.rows.reduce((m, row) => Math.max(m, row.bid + row.ask), 0);
  if (!(largest > 0)) return;
  const split = tab.vpSplit !== false;
  const colors = split ? [String(so.vpDown || scene.color("down")), String(so.vpUp || scene.color("up"))]
    : [String(so.vpLine || scene.color("accent"))];
  // each colour inside (0) and outside (1) the value area, parsed once a paint
  const paints = colors.map((color) => [colorAlpha(color, vaAlpha), colorAlpha(color, outsideAlpha)]);
  for (const row of profile.rows) {
    const top = scene.y((row.g + 1) * profile.r);
    const bottom = scene.y(row.g * profile.r);
    if (top === null || bottom === null || bottom < 0 || top > scene.h) continue;
    const height = Math.max(1, bottom - top - 1);
    const inside = row.g >= profile.val && row.g <= profile.vah ? 0 : 1;
    const amounts = split ? [row.bid, row.ask] : [row.bid + row.ask];
    let offset = 0;
    for (let part = 0; part < amounts.length; part++) {
      const length = (amounts[part] / largest) * box.width;
      ctx.fillStyle = paints[part][inside];
      const x = box.fromLeft ? box.left + offset : box.left + box.width - offset - length;
      ctx.fillRect(x, top, length, height);
      offset += length;
    }
  }
}

function drawLevels(ctx: CanvasRenderingContext2D, profile: VolumeProfile, box: Box, scene: ProfileScene): void {
  const r = profile.r;
  const lineColor = String(scene.so.vpLine || scene.color("accent"));
  const lines: Array<[string, number, string, number[], number]> = [
    ["VAH", (profile.vah + 1) * r, lineColor, [4, 3], 1],
    ["VAL", profile.val * r, lineColor, [4, 3], 1],
    ["POC", (profile.poc + 0.5) * r, pocColor, [], 1.5],
  ];
  ctx.font = labelFont;
  ctx.textAlign = "right";
  ctx.textBaseline = "alphabetic";
  for (const [name, price, color, dash, width] of lines) {
    const y = scene.y(price);
    if (y === null) continue;
    hLine(ctx, box.lineFrom, box.lineTo, y, color, width, dash);
    ctx.fillStyle = color;
    ctx.fillText(`${name} ${scene.price(price)}`, box.lineTo - 4, y - 4);
  }
  ctx.setLineDash([]);
  ctx.textAlign = "left";
}
