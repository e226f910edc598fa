// The per-tab options record of the chart studies (`so` on the tab): every default, and the repair that
// fills what is missing and replaces what a stored document holds in the wrong type.
import type { Tab } from "../shell/ui_state";

export interface SessionCfg {
  on: boolean;
  name: string;
  tz: string;
  start: string;
  end: string;
  color: string;
  fill: number;
}

const session = (name: string, tz: string, start: string, end: string, color: string): SessionCfg =>
  ({ on: true, name, tz, start, end, color, fill: 0.18 });

export const defaultSessions = (): SessionCfg[] => [
  session("Tokyo", "Asia/Tokyo", "09:00", "18:00", "#4c6fff"),
  session("London", "Europe/London", "08:00", "17:00", "#ff9f43"),
  session("New York", "America/New_York", "08:00", "17:00", "#3cb89a"),
];

// The list older documents hold: fixed UTC hours without zones, which drift by an hour across daylight saving.
const oldSessions: ReadonlyArray<readonly [string, string, string]> = [
  ["Tokyo", "00:00", "09:00"], ["London", "07:00", "16:00"], ["New York", "13:00", "22:00"],
];

const sigColorKeys = ["sigCStackBull", "sigCStackBear", "sigCAbsBull", "sigCAbsBear", "sigCDivBull", "sigCDivBear",
  "sigCExhBull", "sigCExhBear", "sigCUaBull", "sigCUaBear", "sigCTrapBull", "sigCTrapBear", "sigCNakedBull", "sigCNakedBear"];

export const studyDefaults = {
  obRange: 3, obBucket: 0,
  heatWindow: 15, heatRamp: "hue", heatBid: "#2ebd85", heatAsk: "#f6465d", heatOpacity: 0.85,
  depthMode: "ladder", depthLevels: 12, depthGroup: 1, depthWidth: 150,
  profWidth: 140, profBid: "#2ebd85", profAsk: "#f6465d", profOpacity: 0.55,
  liqMin: 20000, liqLong: "#f6465d", liqShort: "#2ebd85", liqScale: 1, liqFeed: false, liqHours: 72,
  lev5: true, lev10: true, lev25: true, lev50: true, lev100: true,
  lhMmr: 0.5, lhOpacity: 0.7, lhLong: "#ff7a45", lhShort: "#36cfc9", lhDays: 14,
  bsOhlc: true, bsVol: true, bsBuySell: true, bsDelta: true, bsCount: true, bsAvg: true, bsMax: true,
  bubBuy: "", bubSell: "", vpUp: "", vpDown: "", vpLine: "", tpoColor: "",
  alColor: "", alStyle: "dashed", alWidth: 1.5, alLabels: true, alOthers: true, alFont: 11,
  sessBox: true, sessHiLo: true, sessAvg: true, sessLabels: true, sessEdges: false,
  sessLineStyle: "dashed", sessLineW: 1, sessFont: 12, sessPad: 6, sessDays: 14, sessLabelPos: "below",
  sessList: defaultSessions(),
  sigRows: "auto", sigMinStrength: 40,
  sigStacked: true, sigAbsorption: true, sigDivergence: true, sigExhaustion: true, sigUa: true, sigTrappedPoc: true,
  sigNakedPoc: false,
  sigImbRatio: 3, sigZeroFloor: 1e-9, sigMinCell: 0.5, sigStackMin: 3, sigAbsorbMult: 4, sigAbsorbBand: 0.35,
  sigAbsorbProg: 2, sigAbsorbReject: 2, sigDivMult: 1, sigSwing: 10, sigExhaust: 0.15, sigUaMin: 0.25,
  sigNakedPct: 0.8, sigStatsWin: 100, sigWarmup: 10, sigFade: 30,
  ...(Object.fromEntries(sigColorKeys.map((key) => [key, ""])) as Record<string, string>),
  sigStackFill: 0.18, sigAbsFill: 0.26, sigBorderW: 1, sigBorderStyle: "dashed", sigConfirmedW: 1.6, sigLineW: 1.2,
  sigLineStyle: "dashed",
  sigMarkerR: 6, sigMarkerRing: 1.2, sigStrongRing: 2.2, sigMarkerFont: 9, sigMarkerGap: 14, sigLabelFont: 9,
  sigLabels: true, sigLiqBadge: true, sigTriangles: true, sigProvAlpha: 0.5, sigFadeAlpha: 0.3,
  sigLetterDiv: "D", sigLetterExh: "E", sigLetterTrap: "T",
  npGlobal: true, npTop: true, npPos: true, npRaw: false,
};

export type StudyOptions = typeof studyDefaults & Record<string, unknown>;

// Whether a stored value can stand for its default: the same JSON type, a finite number, a list for a list.
function fits(value: unknown, fallback: unknown): boolean {
  if (Array.isArray(fallback)) return Array.isArray(value);
  if (typeof fallback === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === typeof fallback;
}

function sessionFits(value: unknown): boolean {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.name === "string" && typeof entry.start === "string" && typeof entry.end === "string";
}

function isOldSessionList(list: unknown[]): boolean {
  return list.length === oldSessions.length && list.every((value, i) => {
    const entry = value as Partial<SessionCfg>;
    const [name, start, end] = oldSessions[i];
    return entry.name === name && entry.start === start && entry.end === end && !entry.tz;
  });
}

const copyOf = <T>(value: T): T => structuredClone(value);

// The tab's options record, made when missing; unknown keys stay for later versions of the page.
export function studyOptions(tab: Tab): StudyOptions {
  const stored = tab.so;
  const so = (typeof stored === "object" && stored !== null && !Array.isArray(stored) ? stored : {}) as Record<string, unknown>;
  tab.so = so;
  for (const [key, fallback] of Object.entries(studyDefaults)) {
    if (!fits(so[key], fallback)) so[key] = copyOf(fallback);
  }
  const list = so.sessList as unknown[];
  if (isOldSessionList(list) || !list.every(sessionFits)) so.sessList = defaultSessions();
  return so as StudyOptions;
}
