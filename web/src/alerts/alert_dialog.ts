// The alerts dialog's contents: the chart switch, the list of alerts with their switches, and the log of
// firings, all built again from the back end's two lists at each reload.
import "./alerts.css";
import type { Invoke } from "../transport/api";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { Tab } from "../shell/ui_state";
import { conditionText, kindLabel, type AlertDef } from "./alert_kinds";

export interface LogEntry {
  id: string;
  symbol: string;
  kind: string;
  msg: string;
  ts: number;
}

export interface DialogDeps {
  invoke: Invoke;
  activeTab(): Tab;
  saveSoon(): void;
  // the chart's lines follow the switch
  chartChanged(): void;
  chartSettings(): void;
  edit(alert: AlertDef | null): void;
}

const lineTip = "Draw price alerts as lines on the chart (this tab)";
const runNote = "Alerts run in the backend against the live stream — they fire even when the symbol's tab is in the background.";

export const modeText = (alert: AlertDef) => (alert.once ? "one-shot" : `repeat / ${alert.cooldown_s}s`);

export const firedText = (alert: AlertDef) =>
  alert.fired_count > 0 || alert.last_fired > 0 ? `${alert.fired_count}× · ${new Date(alert.last_fired).toLocaleString()}` : "—";

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function alertsDialogBody(deps: DialogDeps): { el: HTMLElement; reload: () => Promise<void> } {
  const el = elem("div", { class: "al-dialog", style: { minWidth: "640px" } });
  const reload = async () => {
    // a closed dialog is not fetched again at every alert
    if (!el.isConnected) return;
    const [alerts, log] = await Promise.all([deps.invoke("alerts_list"), deps.invoke("alert_log")]).catch(() => [[], []]);
    el.replaceChildren(head(deps), table(alerts, deps, reload), logBox(listOf<LogEntry>(log), deps, reload));
  };
  return { el, reload };
}

function head(deps: DialogDeps): HTMLElement {
  const tab = deps.activeTab();
  const box = elem("input", {
    type: "checkbox", checked: tab.alertsChart !== false,
    onChange: () => {
      tab.alertsChart = box.checked;
      deps.saveSoon();
      deps.chartChanged();
    },
  });
  return elem("div", { class: "al-head" },
    elem("div", { class: "row" },
      elem("label", { title: lineTip }, box, " Show on chart"),
      elem("button", { text: "Chart display…", onClick: () => deps.chartSettings() })),
    elem("div", { class: "row" },
      elem("button", { class: "active", text: "+ New alert", onClick: () => deps.edit(null) }),
      elem("span", { class: "dim", text: runNote })),
  );
}

function table(alerts: AlertDef[], deps: DialogDeps, reload: () => Promise<void>): HTMLElement {
  const titles = ["On", "Symbol", "Condition", "Mode", "Fired", ""];
  const rows = alerts.length === 0
    ? [elem("tr", null, elem("td", { class: "dim", colspan: titles.length, text: "No alerts yet." }))]
    : alerts.map((alert) => row(alert, deps, reload));
  return elem("table", { class: "al-table" },
    elem("thead", null, elem("tr", null, ...titles.map((title) => elem("th", { text: title })))),
    elem("tbody", null, ...rows));
}

function row(alert: AlertDef, deps: DialogDeps, reload: () => Promise<void>): HTMLElement {
  const enabled = elem("input", {
    type: "checkbox", checked: alert.enabled,
    onChange: () => void deps.invoke("alert_save", { alert: { ...alert, enabled: enabled.checked } }).then(reload, () => {}),
  });
  return elem("tr", { "data-id": alert.id },
    elem("td", null, enabled),
    elem("td", { text: alert.symbol }),
    elem("td", null,
      kindLabel(alert), ": ", elem("span", { class: "dim", text: conditionText(alert) }),
      alert.note ? elem("div", { class: "dim", text: alert.note }) : null),
    elem("td", { text: modeText(alert) }),
    elem("td", { text: firedText(alert) }),
    elem("td", null,
      elem("button", { text: "Edit", onClick: () => deps.edit(alert) }),
      elem("button", { class: "al-del", title: "Delete", onClick: () => void deps.invoke("alert_delete", { id: alert.id }).then(reload, () => {}) },
        icon("trash", 14))),
  );
}

// newest first, as the back end answers it
function logBox(log: LogEntry[], deps: DialogDeps, reload: () => Promise<void>): HTMLElement {
  const entries = log.length === 0
    ? [elem("div", { class: "dim", text: "Nothing fired yet." })]
    : log.map((entry) => elem("div", { class: "al-entry" },
        elem("span", { class: "dim mono", text: new Date(entry.ts).toLocaleString() }), " ", elem("span", { text: entry.msg })));
  return elem("div", null,
    elem("div", { class: "row" }, elem("b", { text: "Trigger log" }),
      elem("button", { text: "clear", onClick: () => void deps.invoke("alert_clear_log").then(reload, () => {}) })),
    elem("div", { class: "al-log", style: { maxHeight: "180px", overflowY: "auto", fontSize: "11px" } }, ...entries));
}
