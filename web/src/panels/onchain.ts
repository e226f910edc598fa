// The chart workspace's "Onchain" panel: the on-chain alerts of the active chart's coin, from the stored
// history and then live from the on-chain store. One panel serves every chart tab for the page's life.
import "./panels.css";
import { coinBase } from "../shell/chart_link";
import { elem } from "../shell/elem";
import type { PanelView } from "../shell/panels";
import type { UiDocument } from "../shell/ui_state";
import type { FeedHost } from "../overview/feed_host";
import { onchainAlertCard, refreshOnchainAges } from "../overview/onchain_card";
import { passesPanel } from "../overview/onchain_kinds";
import type { FeedStores, Row } from "../overview/stores";
import { sizeChips } from "../overview/onchain_widget";

export interface OnchainPanelDeps {
  host: FeedHost;
  stores: FeedStores;
  doc: () => UiDocument;
  saveSoon: () => void;
}

export const historyLimit = 200;
const ageRefreshMs = 30_000;
const failedText = "Could not read the onchain alerts";
const contractsTitle = "Also show smaller moves through contracts (DEX pools, routers, bridges); HIGH ones always show";

const byTsDescending = (a: Row, b: Row) => Number(b.ts) - Number(a.ts);

export class OnchainPanel implements PanelView {
  readonly el: HTMLElement;
  private sub = elem("div", { class: "psub dim" });
  private chips = elem("div", { class: "oc-filters" });
  private list = elem("div", { class: "oc-list" });
  private symbol = "";
  private held: Row[] = [];
  private full = false;
  private loads = 0;
  private unsubscribe: (() => void) | null = null;
  private attached = false;
  private timer: ReturnType<typeof setInterval>;

  constructor(private deps: OnchainPanelDeps) {
    this.el = elem("div", { class: "panel pbody ocp" }, this.sub, this.chips, this.list);
    this.drawChips();
    this.timer = setInterval(() => {
      if (this.attached) refreshOnchainAges(this.list);
    }, ageRefreshMs);
  }

  dispose(): void {
    clearInterval(this.timer);
    this.unsubscribe?.();
  }

  show(): void {
    this.attached = true;
    void this.load();
  }

  hide(): void {
    this.attached = false;
  }

  setSymbol(symbol: string): void {
    if (symbol !== this.symbol) {
      this.symbol = symbol;
      this.held = [];
      this.full = false;
      this.list.replaceChildren();
      this.sub.textContent = "";
    }
    if (this.attached) void this.load();
  }

  private get minSev(): string {
    return String(this.deps.doc().ocpSev ?? "minor");
  }

  private get contracts(): boolean {
    return this.deps.doc().ocpContracts === true;
  }

  private passes = (alert: Row) => passesPanel(alert, this.minSev, this.contracts);

  private async load(): Promise<void> {
    const symbol = this.symbol;
    if (!symbol) return;
    const load = ++this.loads;
    this.subscribe();
    try {
      const rows = await this.deps.host.api.feedsCoinHistory("onchain", symbol, historyLimit, !this.contracts);
      if (load !== this.loads) return;
      const list = Array.isArray(rows) ? (rows as Row[]) : [];
      this.held = [...list].sort(byTsDescending);
      this.full = list.length >= historyLimit;
      this.draw();
    } catch {
      if (load !== this.loads || this.held.length > 0) return;
      this.list.replaceChildren(elem("div", { class: "ow-empty", text: failedText }));
    }
  }

  // Once, for the view's life: the store's first answer to a new subscriber is no news and is skipped.
  private subscribe(): void {
    if (this.unsubscribe) return;
    let subscribing = true;
    this.unsubscribe = this.deps.stores.onchain().subscribe((_rows, fresh) => {
      if (subscribing) return;
      if (fresh) this.take(fresh);
      else if (this.attached) void this.load();
    });
    subscribing = false;
  }

  private take(alert: Row): void {
    if (alert.symbol !== this.symbol || this.held.some((row) => row.id === alert.id)) return;
    this.held.unshift(alert);
    if (!this.passes(alert)) return;
    if (!this.list.querySelector(".oc-card")) this.list.replaceChildren();
    this.list.prepend(onchainAlertCard(alert, true, this.deps.host, { coin: false }));
    this.drawSub();
  }

  private drawChips(): void {
    const chip = (label: string, on: boolean, onClick: () => void, title?: string) =>
      elem("button", { class: on ? "ow-chip on" : "ow-chip", text: label, title: title ?? null, onClick });
    const changed = () => {
      this.deps.saveSoon();
      this.drawChips();
      this.draw();
    };
    this.chips.replaceChildren(
      ...sizeChips.map(({ sev, label }) => chip(label, this.minSev === sev, () => ((this.deps.doc().ocpSev = sev), changed()))),
      elem("span", { class: "oc-gap" }),
      chip(
        "Contracts",
        this.contracts,
        () => {
          this.deps.doc().ocpContracts = !this.contracts;
          changed();
          void this.load();
        },
        contractsTitle,
      ),
    );
  }

  private drawSub(): void {
    const count = this.held.filter(this.passes).length;
    const alerts = count === 0 ? "no alerts" : `${count}${this.full ? "+" : ""} alert${count === 1 ? "" : "s"}`;
    this.sub.textContent = `$${coinBase(this.symbol)} · ${alerts} · last 30 days`;
  }

  private draw(): void {
    if (!this.symbol) return;
    this.drawSub();
    const shown = this.held.filter(this.passes);
    const base = coinBase(this.symbol);
    const empty =
      this.held.length > 0
        ? "None match these filters (size, Contracts)."
        : `No large onchain transfers of $${base} yet. Alerts come from the Overview tab's onchain watcher (thresholds: Overview → Onchain alerts → ⚙); coins without a token contract on a watched chain never show any.`;
    if (shown.length > 0) this.list.replaceChildren(...shown.map((alert) => onchainAlertCard(alert, false, this.deps.host, { coin: false })));
    else this.list.replaceChildren(elem("div", { class: "ow-empty", text: empty }));
  }
}
