// "Footprint Signals settings": what the signal detector looks for (a change fetches the signals again)
// and how its zones, lines, markers and labels are drawn (a change only repaints).
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { signalKind, type BuiltLayers } from "../chart/layer_kinds";
import { studyDefaults, studyOptions } from "../chart/study_options";
import { openSettingsWindow, settingsNote, type SettingsWindow } from "./settings_window";
import { themeColourField, type SettingsTabView, type ThemeColour } from "./study_settings";

export interface SignalSettingsView extends SettingsTabView, BuiltLayers {
  redraw(): void;
}

const num = (key: string, label: string, min?: number, max?: number, step?: number): Field =>
  ({ key, label, type: "number", min, max, step });
const bool = (key: string, label: string): Field => ({ key, label, type: "bool" });
const styles = [{ v: "dashed", l: "Dashed" }, { v: "dotted", l: "Dotted" }, { v: "solid", l: "Solid" }];

const rowSizes = [
  { v: "auto", l: "Auto (fixed per symbol / timeframe)" }, { v: "chart", l: "Same as the chart rows" },
  ...["1", "2", "5", "10", "20", "50", "100", "200", "500"].map((n) => ({ v: n, l: `${n} ticks per row` })),
];

const kindSwitches: Field[] = [
  bool("sigStacked", "Stacked imbalance zones"), bool("sigAbsorption", "Absorption"), bool("sigDivergence", "Delta divergence"),
  bool("sigExhaustion", "Exhaustion"), bool("sigUa", "Unfinished auctions"), bool("sigTrappedPoc", "Trapped POC"),
  bool("sigNakedPoc", "Naked POCs"),
];

// [key stem, kind name, theme colour of the bull side, of the bear side]
const kinds: ReadonlyArray<readonly [string, string, string, string]> = [
  ["Stack", "Stacked imbalance", "up", "down"], ["Abs", "Absorption", "poc", "poc"], ["Div", "Delta divergence", "up", "down"],
  ["Exh", "Exhaustion", "up", "down"], ["Ua", "Unfinished auction", "up", "down"], ["Trap", "Trapped POC", "up", "down"],
  ["Naked", "Naked POC", "up", "down"],
];

export const signalColours: readonly ThemeColour[] = kinds.flatMap(([stem, name, bull, bear]): ThemeColour[] => [
  [`sigC${stem}Bull`, `${name} · bull`, bull], [`sigC${stem}Bear`, `${name} · bear`, bear],
]);

const levelFields: Field[] = [
  num("sigStackFill", "Stacked zone fill opacity", 0, 1, 0.02),
  num("sigAbsFill", "Absorption band fill opacity", 0, 1, 0.02),
  num("sigBorderW", "Zone border width (0 = none)", 0, 4, 0.5),
  { key: "sigBorderStyle", label: "Zone border style", type: "select", options: styles },
  num("sigConfirmedW", "Confirmed absorption border width", 0.5, 5, 0.5),
  num("sigLineW", "Unfinished auction / naked POC line width", 0.5, 5, 0.5),
  { key: "sigLineStyle", label: "Unfinished auction / naked POC line style", type: "select", options: styles },
  num("sigFadeAlpha", "Opacity of broken / resolved levels", 0.05, 1, 0.05),
  num("sigProvAlpha", "Opacity of forming-bar (provisional) signals", 0.1, 1, 0.05),
];

const markerFields: Field[] = [
  num("sigMarkerR", "Marker size (radius px)", 3, 14, 1),
  num("sigMarkerRing", "Marker ring width", 0.5, 5, 0.5),
  num("sigStrongRing", "Ring width of strong markers", 0.5, 6, 0.5),
  num("sigMarkerFont", "Marker letter size", 6, 16),
  num("sigMarkerGap", "Distance from the bar (px)", 4, 60),
  { key: "sigLetterDiv", label: "Letter: delta divergence", type: "text" },
  { key: "sigLetterExh", label: "Letter: exhaustion", type: "text" },
  { key: "sigLetterTrap", label: "Letter: trapped POC", type: "text" },
];

const labelFields: Field[] = [
  bool("sigLabels", "Level labels (STACK, ABS, UA, nPOC)"),
  num("sigLabelFont", "Level label size", 6, 16),
  bool("sigTriangles", "Triangle on absorption"),
  bool("sigLiqBadge", "“liq” badge when a $50k+ liquidation is close"),
];

const detectionFields: Field[] = [
  num("sigImbRatio", "Imbalance ratio (x)", 1.5, undefined, 0.5),
  num("sigMinCell", "Min cell volume (x median row volume)", 0, undefined, 0.1),
  num("sigStackMin", "Rows in a stack", 2, 12),
  num("sigAbsorbMult", "Absorption volume (x median row volume)", 1, undefined, 0.5),
  num("sigAbsorbBand", "Absorption search band (fraction of bar range)", 0.1, 1, 0.05),
  num("sigAbsorbProg", "Absorption: max rows price may progress", 0, 10),
  num("sigAbsorbReject", "Absorption: min rows of rejection", 1, 10),
  num("sigDivMult", "Divergence min |delta| (x mean |delta|)", 0.1, undefined, 0.1),
  num("sigSwing", "Swing lookback (bars)", 2, 50),
  num("sigExhaust", "Exhaustion volume (x median row volume)", 0, undefined, 0.05),
  num("sigUaMin", "Unfinished auction min volume (x median row volume)", 0, undefined, 0.05),
  num("sigNakedPct", "Naked POC percentile", 0.5, 0.99, 0.05),
  num("sigStatsWin", "Statistics window (bars)", 20, 300),
  num("sigWarmup", "Warm-up bars before signals", 3, 100),
  num("sigFade", "Keep ended levels visible (bars)", 0, 200),
];

const styleResetKeys = [...levelFields, ...markerFields, ...labelFields].map((f) => f.key);

export function openSignalSettings(view: SignalSettingsView): SettingsWindow {
  const so = studyOptions(view.ws);
  const detection = () => {
    view.saveSoon();
    view.layerOf(signalKind).onSettingsChanged();
  };
  const drawing = () => {
    view.saveSoon();
    view.redraw();
  };
  const button = (text: string, onClick: () => void) => elem("button", { class: "dp-btn", text, onClick });
  const win = openSettingsWindow({
    title: "Footprint Signals settings",
    key: "study:Footprint Signals",
    sections: [
      {
        id: "display", label: "Display", icon: "func",
        render: (c) => c.append(
          fieldForm([{ key: "sigRows", label: "Signal row size", type: "select", options: rowSizes }], so, detection),
          fieldForm([num("sigMinStrength", "Minimum strength (0-100)", 0, 100, 5), ...kindSwitches], so, drawing),
          settingsNote("Signal rows do not follow the chart zoom: with Auto the row size is picked once per symbol / timeframe. " +
            "Bars before this session's first live print are Binance perp only, so with other venue scopes they are left out."),
        ),
      },
      {
        id: "style", label: "Style", icon: "palette",
        render: (c) => c.append(
          settingsNote("Colours"),
          ...signalColours.map((colour) => themeColourField(so, colour, drawing)),
          button("Reset colours to theme", () => {
            for (const [key] of signalColours) so[key] = "";
            drawing();
            toast("Colours reset to the theme");
            win.redraw();
          }),
          settingsNote("Levels (zones and lines)"), fieldForm(levelFields, so, drawing),
          settingsNote("Markers"), fieldForm(markerFields, so, drawing),
          settingsNote("Labels and badges"), fieldForm(labelFields, so, drawing),
          button("Reset sizes and opacities", () => {
            const defaults = studyDefaults as Record<string, unknown>;
            for (const key of styleResetKeys) so[key] = defaults[key];
            drawing();
            toast("Style reset");
            win.redraw();
          }),
        ),
      },
      {
        id: "detection", label: "Detection", icon: "settings",
        render: (c) => c.append(fieldForm(detectionFields, so, detection), settingsNote(
          "All volume thresholds are multiples of the median row volume / mean |delta| of the previous bars, so one setting " +
            "works on BTC and on alts. Changing a value re-computes the signals.")),
      },
    ],
  });
  return win;
}
