// Page-wide callbacks between parts. Members are filled in by their owners as those parts are built;
// callers use optional calls, so a member that is not set yet does nothing. A member whose types belong to a
// folder above the shell is declared there, by its owner, on this interface.

export interface ShellHooks {
  openChart?: (symbol: string, background?: boolean) => unknown;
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
  openAppearance?: () => void;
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
