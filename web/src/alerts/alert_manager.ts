// The page's alerts: the "alert" event with its toast, tone and unread count on the bell, the alerts
// dialog and the editor opened from the top bar, the bell, the phone menu and the chart.
import type { Invoke } from "../transport/api";
import { modal, toast } from "../shell/boxes";
import type { Tab, UiDocument } from "../shell/ui_state";
import { newAlert, type AlertDef } from "./alert_kinds";
import { alertsDialogBody } from "./alert_dialog";
import { openAlertEditor } from "./alert_editor";

export interface Bell {
  onBell?: () => void;
  setUnread(count: number): void;
}

// What the alerts use of the active chart view.
export interface AlertChart {
  readonly lastPrice: number;
  readonly precision: number;
  redraw(): void;
  fetchAlerts(): void;
}

export interface AlertManagerDeps {
  invoke: Invoke;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  doc(): UiDocument;
  activeTab(): Tab;
  saveSoon(): void;
  tone(): void;
  chartSettings(): void;
}

const alertToastMs = 8000;
const dialogWidth = 780;
const noChartDecimals = 2;

export class AlertManager {
  private reloadDialog: (() => Promise<void>) | null = null;

  constructor(
    private bell: Bell,
    private chart: () => AlertChart | undefined,
    private deps: AlertManagerDeps,
  ) {}

  attachBell(): void {
    this.deps.listen("alert", (payload) => this.onAlert(payload));
    this.bell.onBell = () => this.openAlerts(false);
    this.bell.setUnread(this.deps.doc().unread);
  }

  private setUnread(count: number): void {
    this.deps.doc().unread = count;
    this.bell.setUnread(count);
  }

  onAlert(payload: unknown): void {
    const doc = this.deps.doc();
    this.setUnread((Number(doc.unread) || 0) + 1);
    this.deps.saveSoon();
    const msg = (payload as { msg?: unknown } | null)?.msg;
    toast(String(msg ?? ""), alertToastMs);
    if (doc.sound !== false) this.deps.tone();
    void this.reloadDialog?.();
  }

  openAlerts(withNewEditor: boolean): void {
    this.setUnread(0);
    this.deps.saveSoon();
    const content = alertsDialogBody({
      invoke: this.deps.invoke,
      activeTab: this.deps.activeTab,
      saveSoon: this.deps.saveSoon,
      chartChanged: () => this.chartChanged(),
      chartSettings: () => {
        close();
        this.deps.chartSettings();
      },
      edit: (alert) => (alert ? this.openEditor(alert, alert) : this.openEditor(this.priceAlert("price_above"), null)),
    });
    this.reloadDialog = content.reload;
    const close = modal({ title: "Alerts", body: content.el, width: dialogWidth });
    void content.reload();
    if (withNewEditor) this.openEditor(this.priceAlert("price_above"), null);
  }

  // A price alert on the side of the last price the price lies.
  openAlertFor(price: number): void {
    const chart = this.chart();
    const rounded = Number(price.toFixed(chart?.precision ?? noChartDecimals));
    this.openEditor(this.priceAlert(chart && rounded < chart.lastPrice ? "price_below" : "price_above", rounded), null);
  }

  // Without a price, the chart's last one.
  private priceAlert(kind: string, price?: number): AlertDef {
    const chart = this.chart();
    const at = price ?? Number((chart?.lastPrice ?? 0).toFixed(chart?.precision ?? noChartDecimals));
    return newAlert(this.deps.activeTab().symbol, kind, { price: at });
  }

  private openEditor(start: AlertDef, stored: AlertDef | null): void {
    const reload = this.reloadDialog;
    openAlertEditor(start, stored, {
      save: (alert) => this.deps.invoke("alert_save", { alert }),
      saved: () => {
        void reload?.();
        if (this.reloadDialog !== reload) void this.reloadDialog?.();
      },
    });
  }

  private chartChanged(): void {
    const chart = this.chart();
    chart?.redraw();
    chart?.fetchAlerts();
  }
}
