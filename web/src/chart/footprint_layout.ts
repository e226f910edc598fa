// Sizes of one footprint column at a bar spacing: font, which layout fits, strip and candle widths.

export type CellNumbers = "bidask" | "delta" | "volume" | string;

export interface ColumnLayout {
  u: number; // column width
  font: number;
  fits: boolean; // numbers fit inside a row
  narrow: boolean;
  bidAsk: boolean; // bid and ask bars either side of a centre candle
  thinCandle: boolean; // the other layouts' candle at the column's left edge
  strip: number; // height of the delta/volume strip, 0 for none
  centreW: number; // bid-and-ask layout: the centre column
  bodyW: number; // bid-and-ask layout: the centre candle's body
  rowGap: number;
  cellOffset: number; // other layouts: cell start from the column's left
  cellW: number;
}

// The cells' font size at this bar spacing: the chart style's, smaller where the column is narrow.
export function cellFont(barSpacing: number, fpFont: number): number {
  return Math.max(6, Math.min(fpFont, Math.floor((0.94 * barSpacing) / 3.6)));
}

const columnShare = 0.94;
const bidAskMinColumn = 40;
const narrowPerFontPx = 7.4;

// The least bar spacing that draws bid and ask apart with the chart style's font; below it the cells show
// their delta. At that spacing the font is the style's own, so only the column's width limits it.
export function bidAskMinSpacing(fpFont: number): number {
  return Math.max(bidAskMinColumn, narrowPerFontPx * Math.max(6, fpFont)) / columnShare;
}

export function columnLayout(barSpacing: number, fpFont: number, rowPx: number, numbers: CellNumbers): ColumnLayout {
  const u = columnShare * barSpacing;
  const font = cellFont(barSpacing, fpFont);
  const fits = rowPx >= font && font >= 6;
  const narrow = u < narrowPerFontPx * font;
  const cellOffset = u >= 24 ? 6 : u >= 14 ? 3 : 0;
  const bidAsk = !narrow && numbers === "bidask" && u >= bidAskMinColumn && fits;
  return {
    u,
    font,
    fits,
    narrow,
    bidAsk,
    thinCandle: !bidAsk && u >= 14,
    strip: u >= 52 ? 26 : 0,
    centreW: u >= 120 ? 26 : u >= 90 ? 18 : 10,
    bodyW: u >= 90 ? 6 : 5,
    rowGap: bidAsk ? (rowPx >= 14 ? 2 : rowPx > 6 ? 1 : 0.5) : rowPx > 4 ? 0.5 : 0,
    cellOffset,
    cellW: Math.max(2, u - cellOffset - (u >= 24 ? 2 : 0)),
  };
}
