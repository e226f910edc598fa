// "Sessions settings": the list of trading sessions with their zones and hours, how their boxes, lines and
// labels are drawn, and how many days back they go.
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { defaultSessions, studyOptions, type SessionCfg } from "../chart/study_options";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";
import type { SettingsTabView } from "./study_settings";

export interface SessionsView extends SettingsTabView {
  redraw(): void;
  readonly legend: { renderIndLegend(): void };
}

const zones = ["UTC", "Asia/Tokyo", "Asia/Seoul", "Asia/Hong_Kong", "Asia/Shanghai", "Asia/Singapore", "Asia/Dubai", "Europe/London",
  "Europe/Frankfurt", "Europe/Paris", "Europe/Warsaw", "America/New_York", "America/Chicago", "America/Los_Angeles", "Australia/Sydney"];

const sessionFields: Field[] = [
  { key: "on", label: "Show", type: "bool" },
  { key: "name", label: "Name", type: "text" },
  { key: "tz", label: "Time zone (daylight saving applied)", type: "select", options: zones },
  { key: "start", label: "Start (HH:MM, local time of that zone)", type: "text" },
  { key: "end", label: "End (HH:MM, local time of that zone)", type: "text" },
  { key: "color", label: "Colour", type: "color" },
  { key: "fill", label: "Box opacity", type: "number", min: 0, max: 1, step: 0.02 },
];

const lineStyles = [{ v: "dashed", l: "Dashed" }, { v: "dotted", l: "Dotted" }, { v: "solid", l: "Solid" }];

const styleFields: Field[] = [
  { key: "sessBox", label: "Shaded box", type: "bool" },
  { key: "sessHiLo", label: "High / low lines", type: "bool" },
  { key: "sessAvg", label: "Average line (dotted, mean of closes)", type: "bool" },
  { key: "sessEdges", label: "Start / end vertical lines", type: "bool" },
  { key: "sessLabels", label: "Labels (range, average, name)", type: "bool" },
  { key: "sessLabelPos", label: "Label position", type: "select", options: [{ v: "below", l: "Below the box" }, { v: "above", l: "Above the box" }] },
  { key: "sessLineStyle", label: "High / low line style", type: "select", options: lineStyles },
  { key: "sessLineW", label: "Line width", type: "number", min: 1, max: 4 },
  { key: "sessFont", label: "Label font size", type: "number", min: 8, max: 20 },
  { key: "sessPad", label: "Box padding beyond high / low (%)", type: "number", min: 0, max: 30 },
];

const sessionsNote = "Start / end are wall-clock times in the chosen time zone, so summer / winter time is handled automatically. " +
  "A session wrapping midnight (end earlier than start) runs into the next day. High / low / average come from the candles of " +
  "the chart timeframe: on 4h and above they include the whole candle that overlaps the session edge, so use 1h or lower for exact numbers.";

export function newSession(count: number): SessionCfg {
  return { on: true, name: `Session ${count}`, tz: "UTC", start: "00:00", end: "08:00", color: "#b57bff", fill: 0.18 };
}

export function openSessionsSettings(view: SessionsView): SettingsWindow {
  const so = studyOptions(view.ws);
  const changed = () => {
    view.saveSoon();
    view.redraw();
    view.legend.renderIndLegend();
  };
  const listChanged = () => {
    changed();
    win.redraw();
  };
  const sessionBlock = (session: SessionCfg, i: number) => [
    elem("div", { class: "dp-sep" }),
    elem("div", { class: "dp-row" },
      elem("b", { text: session.name || `Session ${i + 1}`, style: { color: session.color } }),
      elem("button", {
        class: "dp-btn", text: "Remove", title: "Remove this session",
        onClick: () => {
          so.sessList.splice(i, 1);
          listChanged();
        },
      })),
    fieldForm(sessionFields, session as unknown as Record<string, unknown>, changed),
  ];
  const win = openSettingsWindow({
    title: "Sessions settings",
    sections: [
      {
        id: "sessions", label: "Sessions", icon: "list",
        render: (c) => c.append(
          ...so.sessList.flatMap(sessionBlock),
          elem("div", { class: "row" },
            elem("button", { class: "dp-btn", text: "+ Add session", onClick: () => {
              so.sessList.push(newSession(so.sessList.length + 1));
              listChanged();
            } }),
            elem("button", { class: "dp-btn", text: "Reset sessions", onClick: () => {
              so.sessList = defaultSessions();
              listChanged();
            } })),
          settingsNote(sessionsNote),
        ),
      },
      { id: "style", label: "Style", icon: "palette", render: (c) => c.append(fieldForm(styleFields, so, changed)) },
      { id: "general", label: "General", icon: "settings", render: (c) => c.append(fieldForm([{ key: "sessDays", label: "History (days)", type: "number", min: 1, max: 60 }], so, changed)) },
    ],
  });
  return win;
}
