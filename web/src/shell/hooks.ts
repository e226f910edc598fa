// Page-wide callbacks between parts. Members are filled in by their owners as those parts are built;
// callers use optional calls, so a member that is not set yet does nothing.

type Fn = (...args: never[]) => unknown;

export interface ShellHooks {
  openChart?: (symbol: string, background?: boolean) => unknown;
  getView?: () => unknown;
  reloadView?: () => void;
  openFloat?: (panel: FloatPanel, width?: number, height?: number) => () => void;
  setPanel?: (id: string, open: boolean) => void;
  panelOpen?: (id: string) => boolean;
  addWidgetMenu?: (event?: MouseEvent) => void;
  openAnalysis?: (request: unknown) => void;
  openMarkets?: () => void;
  openUnlockHistory?: (slug: string, name: string) => void;
  openFullWidget?: (card: Record<string, unknown>) => void;
  applyAll?: () => void;
  refreshTopbar?: () => void;
  refreshWatchlist?: () => void;
  openAlertFor?: (price: number) => void;
  drawingStyle?: Fn;
  activeOverlays?: Fn;
  pickAnchor?: Fn;
  removeIndicator?: Fn;
  openIndicators?: Fn;
  openAppearance?: () => void;
  paneSettings?: Fn;
  cvdSettings?: Fn;
  indSettings?: Fn;
  autoGroup?: () => void;
}

export interface FloatPanel {
  id?: string;
  title: string;
  icon: string;
  el: HTMLElement;
  onShow?: () => void;
  onClose?: () => void;
}

export const shellHooks: ShellHooks = {};
