// Line icons on a 24-unit grid, and the logo.
import { elem, svgElem } from "./elem";

export const iconPaths: Record<string, string> = {
  ctype_candles: "M7 3v4M7 17v4M5 7h4v10H5zM17 2v5M17 15v5M15 7h4v8h-4z",
  ctype_line: "M3 18l5-6 4 3 5-7 4 3",
  ctype_fp: "M12 2v3M12 19v3M8 5h8v14H8zM10 8h4M10 11h5M10 14h3M10 17h4",
  sort: "M8 4v16M4 8l4-4 4 4M16 20V4M12 16l4 4 4-4",
  check: "M4 12l5 5L20 6",
  avwap: "M5 20v-6M10 20v-9M15 20v-5M20 20v-11M3 15l18-9",
  trend: "M6 18L18 6M4 18a2 2 0 104 0 2 2 0 10-4 0M16 6a2 2 0 104 0 2 2 0 10-4 0",
  ray: "M4 20L20 4M20 4h-6M20 4v6",
  extended: "M2 20L22 4M8 15a1.5 1.5 0 103 0 1.5 1.5 0 10-3 0M14 10a1.5 1.5 0 103 0 1.5 1.5 0 10-3 0",
  hline: "M2 12h20M10 12a2 2 0 104 0 2 2 0 10-4 0",
  hray: "M6 12h16M4 12a2 2 0 104 0 2 2 0 10-4 0",
  vline: "M12 2v20M10 12a2 2 0 104 0 2 2 0 10-4 0",
  brush: "M18 3l3 3-9 9-3-3zM9 12c-3 0-5 2-5 5 0 2-1 3-2 4 4 0 8-1 8-5",
  rect: "M4 6h16v12H4z",
  fibret: "M3 4h18M3 10h18M3 15h18M3 20h18M4 20L20 4",
  fibext: "M3 4h18M3 10h18M3 15h18M3 20h18M4 18l6-10 6 8 4-12",
  frvp: "M4 3v18M4 6h9M4 10h14M4 14h11M4 18h6",
  tpo: "M3 18l3-10 3 10M4 14h4M14 18V8h4a3 3 0 010 6h-4",
  text: "M5 5h14M12 5v15M9 20h6",
  ruler: "M3 17L17 3l4 4L7 21zM7 13l2 2M10 10l2 2M13 7l2 2",
  cursor: "M5 3l14 8-6 2-2 6z",
  magnet: "M6 3v9a6 6 0 0012 0V3h-4v9a2 2 0 01-4 0V3zM6 7h4M14 7h4",
  eye: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM9 12a3 3 0 106 0 3 3 0 10-6 0",
  eyeoff: "M3 3l18 18M10.6 5.1A10 10 0 0112 5c6 0 10 7 10 7a17 17 0 01-3 3.6M6.6 6.6C3.9 8.3 2 12 2 12s4 7 10 7a9.6 9.6 0 005.4-1.6M9.9 9.9a3 3 0 004.2 4.2",
  lock: "M5 11h14v10H5zM8 11V7a4 4 0 018 0v4",
  unlock: "M5 11h14v10H5zM8 11V7a4 4 0 017.8-1",
  trash: "M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14M10 11v6M14 11v6",
  eraser: "M16 3l5 5-11 11H5l-2-2zM9 10l5 5M10 21h11",
  settings: "M12 9a3 3 0 100 6 3 3 0 000-6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1",
  close: "M6 6l12 12M18 6L6 18",
  plus: "M12 5v14M5 12h14",
  minus: "M5 12h14",
  up: "M6 15l6-6 6 6",
  down: "M6 9l6 6 6-6",
  chevL: "M15 6l-6 6 6 6",
  chevR: "M9 6l6 6-6 6",
  bell: "M6 16V11a6 6 0 0112 0v5l2 2H4zM10 20a2 2 0 004 0",
  search: "M4 10a6 6 0 1012 0 6 6 0 10-12 0M15 15l6 6",
  warn: "M12 3L2 20h20zM12 9v5M12 17v.5",
  chart: "M3 3v18h18M6 16l4-5 4 3 6-8",
  list: "M9 6h12M9 12h12M9 18h12M4 6h.5M4 12h.5M4 18h.5",
  star: "M12 3l2.8 5.8 6.2.9-4.5 4.4 1.1 6.2L12 17.4l-5.6 2.9 1.1-6.2L3 9.7l6.2-.9z",
  func: "M15 4h-2a3 3 0 00-3 3v11a3 3 0 01-3 3H6M7 11h8M14 14l6 6M20 14l-6 6",
  layers: "M12 3l9 5-9 5-9-5zM3 13l9 5 9-5",
  copy: "M8 8h12v12H8zM4 16V4h12",
  grid: "M4 4h16v16H4zM12 4v16M4 12h16",
  tape: "M5 3h14v18H5zM8 7h8M8 11h8M8 15h5",
  pane: "M3 4h18v16H3zM3 14h18",
  save: "M4 4h13l3 3v13H4zM8 4v5h8V4M8 20v-6h8v6",
  palette: "M12 3a9 9 0 100 18c1 0 1.5-.8 1.5-1.5 0-1.2-1-1.5-1-2.5s.8-1.5 2-1.5H17a4 4 0 004-4c0-4.7-4-8.5-9-8.5zM7.5 11.5h.5M10.5 7.5h.5M15.5 8.5h.5",
  bars: "M5 20V10M12 20V4M19 20v-7",
  undo: "M9 7L4 12l5 5M4 12h11a5 5 0 010 10h-2",
  redo: "M15 7l5 5-5 5M20 12H9a5 5 0 000 10h2",
  popout: "M14 4h6v6M20 4l-9 9M18 14v6H4V6h6",
  pin: "M9 3h6l-1 6 4 4H6l4-4zM12 13v8",
  maximize: "M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5",
  more: "M5 12h.5M12 12h.5M19 12h.5",
  edit: "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
};

export function icon(name: string, size = 16): SVGElement {
  return svgElem(
    "svg",
    {
      viewBox: "0 0 24 24", width: size, height: size, fill: "none", stroke: "currentColor", "stroke-width": 1.7,
      "stroke-linecap": "round", "stroke-linejoin": "round", class: "ico",
    },
    svgElem("path", { d: iconPaths[name] ?? iconPaths.grid }),
  );
}

const sparkPath = "M76.9 7 L80.6 19.4 L93 23.1 L80.6 26.8 L76.9 39.2 L73.2 26.8 L60.8 23.1 L73.2 19.4 Z";
const sparkColour = "#4C8DFF";
let markCount = 0;

export function logoMark(size: number): SVGElement {
  const maskId = `ks-cut-${markCount++}`;
  const mask = svgElem(
    "mask",
    { id: maskId },
    svgElem("rect", { x: 0, y: 0, width: 100, height: 100, fill: "white" }),
    svgElem("path", { d: sparkPath, fill: "black", stroke: "black", "stroke-width": 5 }),
  );
  const body = svgElem(
    "g",
    { mask: `url(#${maskId})` },
    svgElem("circle", { cx: 50, cy: 50, r: 38, fill: "none", stroke: "currentColor", "stroke-width": 7 }),
    svgElem("polyline", {
      points: "32,37 50,68 68,37", fill: "none", stroke: "currentColor", "stroke-width": 10, "stroke-linejoin": "miter",
    }),
  );
  return svgElem(
    "svg",
    { viewBox: "0 0 100 100", width: size, height: size, class: "ks-mark" },
    svgElem("defs", {}, mask),
    body,
    svgElem("path", { d: sparkPath, fill: sparkColour }),
  );
}

export function logoWord(size: number): HTMLElement {
  const spark = svgElem(
    "svg",
    { viewBox: "60.8 7 32.2 32.2", width: "0.38em", height: "0.38em", style: "vertical-align: 0.52em" },
    svgElem("path", { d: sparkPath, fill: sparkColour }),
  );
  return elem("span", { class: "ks-word", style: { fontSize: `${size}px` } }, "kestrune", spark);
}

export function logoLockup(size: number): HTMLElement {
  return elem(
    "span",
    { class: "ks-lockup", role: "img", "aria-label": "Kestrune", style: { gap: "0.32em" } },
    logoMark(Math.round(size * 1.5)),
    logoWord(size),
  );
}
