// Hands the settings windows, the catalogue and the Indicators dialog to the rest of the page through the
// shell's hooks, so the legend, the panes and the top bar reach them.
import { shellHooks } from "../shell/hooks";
import type { CvdHostView } from "../chart/cvd_hosts";
import type { Indicator } from "../chart/indicators";
import type { ChartIndicators } from "../chart/chart_indicators";
import type { OverlayRow } from "../chart/active_overlays";
import type { PaneCfg } from "../chart/pane_config";
import { openAppearance, type AppearanceDeps } from "./appearance";
import { activeOverlays, type CatalogueView } from "./catalogue";
import { cvdSettings } from "./cvd_settings";
import type { IndicatorView } from "./indicator_actions";
import { indSettings } from "./indicator_settings";
import { openIndicators, type DialogDeps } from "./indicators_dialog";
import { paneSettings, type PaneSettingsView } from "./pane_settings";
import type { SettingsWindow } from "./settings_window";

declare module "../shell/hooks" {
  interface ShellHooks {
    // the catalogue's rows of the studies switched on, with their settings
    activeOverlays?: (view: CatalogueView) => OverlayRow[];
    pickAnchor?: (view: { readonly indicators: Pick<ChartIndicators, "pickAnchor"> }, ind: Indicator) => () => void;
    removeIndicator?: (view: { readonly indicators: Pick<ChartIndicators, "remove"> }, id: string) => void;
    openIndicators?: () => (() => void) | undefined;
    paneSettings?: (view: PaneSettingsView, cfg: PaneCfg) => SettingsWindow | undefined;
    cvdSettings?: (view: CvdHostView, id: string) => SettingsWindow | undefined;
    indSettings?: (view: IndicatorView, ind: Indicator) => SettingsWindow | undefined;
  }
}

export type SettingsDeps = AppearanceDeps & DialogDeps;

export function installSettings(deps: SettingsDeps): void {
  shellHooks.activeOverlays = (view) => activeOverlays(view);
  shellHooks.pickAnchor = (view, ind) => view.indicators.pickAnchor(ind);
  shellHooks.removeIndicator = (view, id) => view.indicators.remove(id);
  shellHooks.openIndicators = () => openIndicators(deps);
  shellHooks.paneSettings = (view, cfg) => paneSettings(view, cfg);
  shellHooks.cvdSettings = (view, id) => cvdSettings(view, id);
  shellHooks.indSettings = (view, ind) => indSettings(view, ind);
  shellHooks.openAppearance = () => void openAppearance(deps);
}
