// The application settings: the back end's market settings, the display time zone, the alert
// preferences, the phone layout and density, and in the desktop window the data folder and phone access.
// Nothing is applied before Save, and nothing at all when the back end refuses the settings.
import "./app_settings.css";
import type { Invoke } from "../transport/api";
import type { CommandReplies } from "../transport/commands.gen";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "../settings/settings_window";
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { dataFolderBlock } from "./data_folder";
import { phoneAccessBlock } from "./phone_access";
import type { PhoneChoice } from "./phone";
import { sessionOffset, sessionText } from "./session_time";
import type { Tab, UiDocument } from "../shell/ui_state";
import { errorText } from "../shell/error_text";

export interface AppSettingsDeps {
  invoke: Invoke;
  isDesktop: boolean;
  doc(): UiDocument;
  activeTab(): Tab;
  saveSoon(): void;
  phone: { choice(): PhoneChoice; setChoice(choice: PhoneChoice): void };
  applyDensity(): void;
  redrawAlerts(): void;
  reloadView(): void;
}

type BackendSettings = CommandReplies["get_settings"];

const zones = ["UTC", "local", "America/New_York", "America/Chicago", "America/Los_Angeles", "Europe/London", "Europe/Berlin",
  "Europe/Warsaw", "Asia/Dubai", "Asia/Singapore", "Asia/Tokyo", "Australia/Sydney"];
const sessionNote = "Session boundary drives session VWAP, session volume profile, TPO and CVD session anchoring. Changing it applies to the whole app.";
const tickNote = "The tick buffer keeps every trade of the streamed coins on disk for footprint, CVD and delta; older ticks are pruned.";

const general: Field[] = [
  { key: "session", label: "Session boundary (UTC hh:mm)", type: "text" },
  { key: "tz", label: "Display timezone", type: "select", options: zones },
];
const data: Field[] = [
  { key: "retention", label: "Tick buffer (days)", type: "number", min: 1, max: 7 },
  { key: "maxSymbols", label: "Max watchlist symbols", type: "number", min: 1, max: 60 },
];
const alerts: Field[] = [
  { key: "sound", label: "Alert sound", type: "bool" },
  { key: "alertsChart", label: "Show alerts on the chart (this tab)", type: "bool" },
];
const layout: Field[] = [
  { key: "phone", label: "Phone layout", type: "select",
    options: [{ v: "auto", l: "Auto (when the window is narrow)" }, { v: "on", l: "Always on" }, { v: "off", l: "Never" }] },
  { key: "density", label: "UI density", type: "select", options: [{ v: "comfortable", l: "Comfortable" }, { v: "compact", l: "Compact" }] },
];

// What the back end is sent: the boundary read from its text, whole numbers of at least 1 for the rest.
export function settingsToSend(draft: { session: string; retention: number; maxSymbols: number }, previous: BackendSettings): BackendSettings {
  return {
    session_off_ms: sessionOffset(draft.session, previous.session_off_ms),
    retention_days: Math.max(1, Math.round(draft.retention)),
    max_symbols: Math.max(1, Math.round(draft.maxSymbols)),
  };
}

// A failing get_settings opens nothing.
export async function openSettings(deps: AppSettingsDeps): Promise<SettingsWindow | null> {
  let current: BackendSettings;
  try {
    current = await deps.invoke("get_settings");
  } catch {
    return null;
  }
  const doc = deps.doc();
  const tab = deps.activeTab();
  const draft: Record<string, unknown> = {
    session: sessionText(current.session_off_ms), tz: doc.tz, retention: current.retention_days, maxSymbols: current.max_symbols,
    sound: doc.sound !== false, alertsChart: tab.alertsChart !== false, phone: deps.phone.choice(),
    density: doc.layout.density === "compact" ? "compact" : "comfortable",
  };
  const failure = elem("span", { class: "down" });
  const form = (fields: Field[]) => fieldForm(fields, draft, () => {});
  let busy = false;
  const save = async () => {
    if (busy) return;
    busy = true;
    failure.textContent = "";
    const sent = settingsToSend(draft as { session: string; retention: number; maxSymbols: number }, current);
    try {
      await deps.invoke("set_settings", { settings: sent });
    } catch (error) {
      failure.textContent = `Could not save settings: ${errorText(error)}`;
      busy = false;
      return;
    }
    deps.phone.setChoice(draft.phone as PhoneChoice);
    doc.tz = String(draft.tz);
    doc.sound = Boolean(draft.sound);
    tab.alertsChart = Boolean(draft.alertsChart);
    doc.layout.density = draft.density;
    deps.applyDensity();
    deps.redrawAlerts();
    deps.saveSoon();
    win.close();
    deps.reloadView();
    toast("Settings saved");
  };
  const win = openSettingsWindow({
    title: "Settings",
    key: "settings",
    width: 600,
    height: 520,
    extraFoot: failure,
    sections: [
      { id: "general", label: "General", icon: "settings", render: (c) => c.append(form(general), settingsNote(sessionNote)) },
      {
        id: "data", label: "Data", icon: "layers",
        render: (c) => c.append(form(data), settingsNote(tickNote), ...(deps.isDesktop ? [dataFolderBlock(deps.invoke)] : [])),
      },
      { id: "alerts", label: "Alerts", icon: "bell", render: (c) => c.append(form(alerts)) },
      { id: "layout", label: "Layout", icon: "grid", render: (c) => c.append(form(layout)) },
      deps.isDesktop && { id: "phone", label: "Phone access", icon: "popout", render: (c) => c.append(phoneAccessBlock(deps.invoke)) },
    ],
    buttons: [
      { label: "Cancel" },
      { label: "Save", primary: true, onClick: () => {
        void save();
        return false;
      } },
    ],
  });
  return win;
}
