// The trainer's settings dialog: chart options, the simulation, the reveal horizon, the pause rule, the
// recorder and the majors override. The rules that turn the typed fields into stored values are pure
// (`savedSettings`); the dialog fills the fields, runs the save in its fixed order and stops at a failed step.
import { elem } from "../shell/elem";
import { modal } from "../shell/boxes";
import { errorText } from "../shell/error_text";
import { fieldForm, type Field } from "../shell/forms";
import type { RecCfg, RecorderInfo } from "./data_status";
import type { SimCfg } from "./hooks";

export interface ViewOptions {
  showVolume: boolean;
  showMinis: boolean;
  historyBars: number;
}

// The dialog's fields as typed: number boxes keep their text, so an emptied one can be told apart.
export interface SettingsForm {
  setVolume: boolean;
  setMinis: boolean;
  setHistory: string;
  setMaker: string;
  setTaker: string;
  setSlip: string;
  setSlipShit: string;
  setAccount: string;
  setRisk: string;
  setSlFirst: string;
  setHorizon: string;
  setPause: boolean;
  recEnabled: boolean;
  recInterval: string;
  recMinVol: string;
  recMax: string;
  recKeep: string;
  setMajors: string;
}

export interface SavedSettings {
  view: ViewOptions;
  sim: SimCfg;
  horizonDays: number;
  pauseOnEvent: boolean;
  recorder: RecCfg;
  majors: string[] | null;
}

const defaultHistoryBars = 500;
const recorderConcurrency = 8;

// An emptied number box reads as 0; text that is no finite number gives the field's default.
export function readField(text: string, fallback: number): number {
  const trimmed = text.trim();
  if (trimmed === "") return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : fallback;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// `base` keeps whatever else the stored simulation settings hold.
export function savedSettings(form: SettingsForm, base: Partial<SimCfg> = {}): SavedSettings {
  const history = form.setHistory.trim() === "" ? defaultHistoryBars : readField(form.setHistory, defaultHistoryBars);
  const tickers = form.setMajors.split(/[\s,]+/).filter((part) => part !== "");
  return {
    view: { showVolume: form.setVolume, showMinis: form.setMinis, historyBars: clamp(Math.round(history), 50, 5000) },
    sim: {
      ...base,
      maker_fee: readField(form.setMaker, 0.02) / 100,
      taker_fee: readField(form.setTaker, 0.06) / 100,
      slippage: readField(form.setSlip, 2) / 10000,
      slippage_shitcoins: readField(form.setSlipShit, 8) / 10000,
      account: Math.max(1, readField(form.setAccount, 10000)),
      risk_pct: Math.max(0.01, readField(form.setRisk, 1)),
      sl_first: form.setSlFirst === "1",
    },
    horizonDays: clamp(Math.round(readField(form.setHorizon, 14)), 1, 60),
    pauseOnEvent: form.setPause,
    recorder: {
      enabled: form.recEnabled,
      interval_min: Math.max(1, readField(form.recInterval, 5)),
      min_volume: Math.max(0, readField(form.recMinVol, 5000000)),
      max_coins: Math.max(1, readField(form.recMax, 150)),
      concurrency: recorderConcurrency,
      retention_days: Math.max(0, Math.round(readField(form.recKeep, 90))),
    },
    majors: tickers.length ? tickers : null,
  };
}

// A stored fraction in the unit the box shows, to six decimals without trailing zeros.
const shown = (value: number, factor: number) => String(Number((value * factor).toFixed(6)));

export function settingsForm(view: ViewOptions, sim: SimCfg, stored: { horizonDays: unknown; pauseOnEvent: unknown; majors: unknown }, recorder: RecCfg | null): SettingsForm {
  const majors = Array.isArray(stored.majors) ? stored.majors.filter((t): t is string => typeof t === "string") : [];
  return {
    setVolume: view.showVolume,
    setMinis: view.showMinis,
    setHistory: String(view.historyBars),
    setMaker: shown(sim.maker_fee, 100),
    setTaker: shown(sim.taker_fee, 100),
    setSlip: shown(sim.slippage, 10000),
    setSlipShit: shown(sim.slippage_shitcoins, 10000),
    setAccount: shown(sim.account, 1),
    setRisk: shown(sim.risk_pct, 1),
    setSlFirst: sim.sl_first ? "1" : "0",
    setHorizon: String(typeof stored.horizonDays === "number" ? stored.horizonDays : 14),
    setPause: typeof stored.pauseOnEvent === "boolean" ? stored.pauseOnEvent : true,
    recEnabled: recorder?.enabled ?? false,
    recInterval: String(recorder?.interval_min ?? 5),
    recMinVol: String(recorder?.min_volume ?? 5000000),
    recMax: String(recorder?.max_coins ?? 150),
    recKeep: String(recorder?.retention_days ?? 90),
    setMajors: majors.join(", "),
  };
}

export interface SettingsClient {
  getSetting(key: string): Promise<unknown>;
  setSetting(key: string, value: unknown): Promise<unknown>;
  setMajorsOverride(tickers: string[] | null): Promise<unknown>;
  recorderSet(cfg: RecCfg): Promise<unknown>;
}

// What the dialog needs of the page; the page keeps the options and decides what is visible.
export interface SettingsHost {
  client: SettingsClient;
  view(): ViewOptions;
  sim(): SimCfg;
  // the recorder information, or null while it could not be read
  recorder(): RecorderInfo | null;
  refreshRecorder(): Promise<void>;
  keepRecorder(reply: unknown): void;
  // the chart options reach the page and the chart: the mini charts where they belong, the data panel refreshed
  applyView(view: ViewOptions): void;
  // the simulation reaches the ticket and an unfinished session's chart is reloaded
  applySim(sim: SimCfg): Promise<void>;
  reloadCoins(): Promise<void>;
  notice(text: string, error?: boolean): void;
}

const boolField = (key: string, label: string): Field => ({ key, label, type: "bool" });
const numberField = (key: string, label: string, step: number, min?: number, max?: number): Field => ({ key, label, type: "number", step, min, max });

const viewFields: Field[] = [
  boolField("setVolume", "Show volume"),
  boolField("setMinis", "Show funding / OI mini charts under the chart (Shitcoin mode)"),
  numberField("setHistory", "History bars before cursor", 50, 50, 5000),
];
const simFields: Field[] = [
  numberField("setMaker", "Maker fee %", 0.001),
  numberField("setTaker", "Taker fee %", 0.001),
  numberField("setSlip", "Slippage, majors (bps)", 0.1),
  numberField("setSlipShit", "Slippage, shitcoins (bps)", 0.1),
  numberField("setAccount", "Account size ($)", 100),
  numberField("setRisk", "Risk per trade (%)", 0.1),
  { key: "setSlFirst", label: "SL and TP in same 1m candle", type: "select", options: [{ v: "1", l: "SL first (worse)" }, { v: "0", l: "TP first" }] },
  numberField("setHorizon", "Reveal horizon (days)", 1, 1, 60),
  boolField("setPause", "Pause replay when the trade has an event"),
];
const recorderFields: Field[] = [
  boolField("recEnabled", "Record snapshots of the shitcoin universe while the app is open"),
  numberField("recInterval", "Every (minutes)", 1, 1, 120),
  numberField("recMinVol", "Min 24h futures volume ($)", 500000),
  numberField("recMax", "Max coins", 1, 1, 600),
  numberField("recKeep", "Keep snapshots (days, 0 = forever)", 1, 0, 3650),
];

const feesNote =
  "Defaults: Bitunix VIP 0 futures, 0.02% maker / 0.06% taker, checked 2026-10-05 (Bitunix fee page via web search). Fees change; edit if yours differ.";
const recorderNote =
  "Snapshots are exact and take priority over reconstructed values. For gap-free recording run the headless recorder (scripts/launchd/README.md). About 160 bytes per snapshot (compressed): roughly 7 MB/day at the defaults. Older snapshots are deleted after each cycle.";

// The form's state as the boxes show it: number and text boxes by their text, the rest by the stored values.
function formFromBoxes(body: HTMLElement, form: Record<string, unknown>): SettingsForm {
  const read: Record<string, unknown> = { ...form };
  for (const box of body.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input[data-key], textarea[data-key]")) {
    const key = box.dataset.key!;
    read[key] = box.type === "checkbox" ? (box as HTMLInputElement).checked : box.value;
  }
  return read as unknown as SettingsForm;
}

async function save(host: SettingsHost, body: HTMLElement, form: Record<string, unknown>): Promise<boolean> {
  const saved = savedSettings(formFromBoxes(body, form), host.sim());
  const { client } = host;
  try {
    await client.setSetting("show_volume", saved.view.showVolume);
    await client.setSetting("show_mini_charts", saved.view.showMinis);
    host.applyView(saved.view);
    await client.setSetting("history_bars", saved.view.historyBars);
    await client.setSetting("sim_cfg", saved.sim);
    await client.setSetting("horizon_days", saved.horizonDays);
    await client.setSetting("pause_on_event", saved.pauseOnEvent);
    if (host.recorder()) {
      try {
        host.keepRecorder(await client.recorderSet(saved.recorder));
      } catch (error) {
        host.notice(`Recorder: ${errorText(error)}`, true);
      }
    }
    await host.applySim(saved.sim);
    await client.setMajorsOverride(saved.majors);
  } catch (error) {
    host.notice(errorText(error), true);
    return false;
  }
  return true;
}

export async function openSettingsDialog(host: SettingsHost): Promise<void> {
  const [horizonDays, pauseOnEvent, majors] = await Promise.all(
    ["horizon_days", "pause_on_event", "majors_override"].map((key) => host.client.getSetting(key).catch(() => null)),
  );
  await host.refreshRecorder();
  const form = settingsForm(host.view(), host.sim(), { horizonDays, pauseOnEvent, majors }, host.recorder()?.cfg ?? null) as unknown as Record<string, unknown>;
  const noChange = () => {};
  const majorsBox = elem("textarea", { rows: 3, class: "bt-majors", "data-key": "setMajors" });
  majorsBox.value = String(form.setMajors);
  const status = elem("div", { class: "dim bt-rec-status", "data-key": "recStatus", text: host.recorder()?.statusText ?? "–" });
  const body = elem(
    "div",
    { class: "bt-dialog bt-settings" },
    fieldForm(viewFields, form, noChange),
    elem("h4", { text: "Simulation" }),
    fieldForm(simFields, form, noChange),
    elem("p", { class: "dim", text: feesNote }),
    elem("h4", { text: "Recorder (forward data collection)" }),
    fieldForm(recorderFields, form, noChange),
    status,
    elem("p", { class: "dim", text: recorderNote }),
    elem("div", { class: "dim", text: "Majors list override (comma separated tickers; empty = automatic top 20)" }),
    majorsBox,
  );
  let saving = false;
  const close = modal({
    title: "Settings",
    body,
    width: 560,
    buttons: [
      {
        label: "Save",
        primary: true,
        onClick: () => {
          if (saving) return false;
          saving = true;
          void save(host, body, form).then(async (done) => {
            saving = false;
            if (!done) return;
            close();
            await host.reloadCoins();
          });
          return false;
        },
      },
      { label: "Close" },
    ],
  });
}
