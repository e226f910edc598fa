// A footprint bar as the back end answers it: cells are [row, bid, ask] in base units.
export type FootprintCell = [number, number, number];

export interface FootprintBar {
  t: number;
  cells: FootprintCell[];
  delta: number;
  vol: number;
  poc: number;
}

export const hasCells = (bar: FootprintBar | undefined) => bar !== undefined && bar.cells.length > 0;
