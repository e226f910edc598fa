// Hands the settings windows, the catalogue and the Indicators dialog to the rest of the page through the
// shell's hooks, so the legend, the panes and the top bar reach them.
import { shellHooks } from "../shell/hooks";
import type { CvdHostView } from "../chart/cvd_hosts";
import type { Indicator } from "../chart/indicators";
import { pickAnchor } from "../chart/indicator_select";
import type { PaneCfg } from "../chart/pane_config";
import { openAppearance, type AppearanceDeps } from "./appearance";
import { activeOverlays, type CatalogueView } from "./catalogue";
import { cvdSettings } from "./cvd_settings";
import { indSettings } from "./indicator_settings";
import { openIndicators, type DialogDeps } from "./indicators_dialog";
import { paneSettings, type PaneSettingsView } from "./pane_settings";

type View = CatalogueView & PaneSettingsView & CvdHostView;

export type SettingsDeps = AppearanceDeps & DialogDeps;

export function installSettings(deps: SettingsDeps): void {
  shellHooks.activeOverlays = (view: View) => activeOverlays(view);
  shellHooks.pickAnchor = (view: View, ind: Indicator) => pickAnchor(view, ind);
  shellHooks.removeIndicator = (view: View, id: string) => view.removeIndicator(id);
  shellHooks.openIndicators = () => openIndicators(deps);
  shellHooks.paneSettings = (view: View, cfg: PaneCfg) => paneSettings(view, cfg);
  shellHooks.cvdSettings = (view: View, id: string) => cvdSettings(view, id);
  shellHooks.indSettings = (view: View, ind: Indicator) => indSettings(view, ind);
  shellHooks.openAppearance = () => void openAppearance(deps);
}
