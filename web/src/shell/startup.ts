// The page's main program: restore the UI state, build the fixed parts of the window, wire the
// back end's events and show the active tab. Views later parts build plug in through shellHooks;
// until they exist their places stay empty or say plainly that they are not built.
import "./shell.css";
import { ChartTab } from "../chart/chart_tab";
import type { SymbolMeta } from "../chart/chart_api";
import { addablePanes, addedPaneHeight, panesOf } from "../chart/pane_config";
import { createApi, typedInvoke, type Invoke } from "../transport/api";
import type { LinkStateName } from "../transport/transport";
import { confirmDialog, toast, type MenuItem } from "./boxes";
import { applyPalette } from "./color";
import { elem } from "./elem";
import { shellHooks } from "./hooks";
import { createLogger, installLogForwarding } from "./log_forward";
import { SidePanels, addWidgetMenu, panelKinds, renderActivityBar } from "./panels";
import { PhoneLayout, browserPhoneEnvironment } from "./phone";
import { clockText, publishStale, readHealth, statusTexts, unreachableText, type HealthSnapshot } from "./status_bar";
import { PageViews, pageKinds } from "./page_views";
import { TabBar, homePage } from "./tab_bar";
import { darkPalette, type Palette } from "./themes";
import { newId } from "./timing";
import { createUiStore, isChartTab, type Tab, type UiStore } from "./ui_state";
import { DockWorkspace } from "./workspace";

export interface Transport {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => unknown; // may hand back its unsubscriber in a promise
  isDesktop: boolean;
  // the remote link's state; the desktop window's bridge never goes down
  linkState: { state: LinkStateName; everOnline: boolean };
  onLinkState: (subscriber: (state: LinkStateName) => void) => unknown;
}

const healthPollMs = 2500;
const byId = (id: string) => document.getElementById(id) as HTMLElement;

// Answers the remote link's resync: once the page is built it subscribes the view again and refetches.
export function startApp(transport: Transport): () => void {
  let page: Page | undefined;
  startPage(transport, (built) => (page = built)).catch((error: unknown) => {
    console.error(error);
    const block = elem("pre", {
      style: { color: "#f6465d", padding: "12px", margin: "0" },
      text: error instanceof Error ? (error.stack ?? String(error)) : String(error),
    });
    document.body.prepend(block);
  });
  return () => page?.resync();
}

async function startPage(transport: Transport, built: (page: Page) => void): Promise<void> {
  const invoke = typedInvoke((cmd, args = {}) => transport.invoke(cmd, args));
  const logToBackend = createLogger(invoke);
  installLogForwarding(logToBackend);
  if (transport.isDesktop) void checkForUpdate(invoke, transport.listen);

  const store = createUiStore({
    invoke,
    isDesktop: transport.isDesktop,
    storage: () => window.localStorage,
    warn: (...parts) => console.warn(...parts),
  });
  await store.restoreState();
  const doc = store.uiState.s;
  if (doc.watch.favs === undefined) {
    doc.watch.favs = await invoke("watchlist").then((list) => (Array.isArray(list) ? list : []), () => []);
    store.saveSoon();
  }
  applyPalette({ ...darkPalette, ...(doc.palette as Partial<Palette>) });

  const page = new Page(store, invoke);
  built(page);
  page.tabBar.render();

  if (transport.isDesktop) {
    const syncTabs = () => invoke("control_tabs_sync", { tabs: tabList(store) }).catch(() => {});
    void syncTabs();
    store.onSaved(() => void syncTabs());
    invoke("control_ui_ready").catch(() => {});
  }
  page.applyDensity();
  page.installPhoneLayout();

  transport.listen("health", (payload) => page.takeHealth(readHealth(payload)));
  transport.listen("flow", (payload) => page.chart.onFlow(payload));
  transport.listen("candles-filled", (payload) => page.chart.onCandlesFilled(payload));
  transport.listen("replayed", (payload) => page.chart.onReplayed(payload));
  // While the link is down a request would wait in its queue: the bar says so, its clock going on.
  const pollHealth = () => {
    if (!page.reachable) page.renderUnreachable();
    else void invoke("health").then((snap) => page.takeHealth(readHealth(snap)), () => {});
  };
  transport.onLinkState((state) => {
    page.reachable = state === "online" || (state === "connecting" && !transport.linkState.everOnline);
    pollHealth();
  });
  pollHealth();
  setInterval(pollHealth, healthPollMs);
  window.addEventListener("beforeunload", () => void store.saveNow());

  await page.activateTab();
}

function tabList(store: UiStore) {
  const { tabs, active } = store.uiState.s;
  return tabs.map((tab) => ({
    tab_id: tab.id,
    kind: isChartTab(tab) ? "chart" : tab.kind,
    ...(isChartTab(tab) ? { symbol: tab.symbol, tf_min: tab.tfMin } : {}),
    active: tab.id === active,
  }));
}

class Page {
  readonly tabBar: TabBar;
  readonly chart: ChartTab;
  private workspace: DockWorkspace;
  private sidePanels: SidePanels;
  private chartCol = elem("div", { id: "chartcol" });
  private toolPages = new PageViews(pageKinds(homePage));
  private activation = 0;

  constructor(
    private store: UiStore,
    private invoke: Invoke,
  ) {
    this.tabBar = new TabBar(byId("tabbar"), store, () => void this.activateTab());
    this.sidePanels = new SidePanels(panelKinds, { invoke });
    this.workspace = new DockWorkspace(byId("workspace"), () => this.saveDockLayout(), () => this.sidePanels.sync(this.workspace), "chart");
    this.workspace.register({ id: "chart", title: "Chart", icon: "chart", el: this.chartCol });
    this.sidePanels.register(this.workspace);
    shellHooks.openChart = (symbol, background) => this.tabBar.openChart(symbol, background);
    shellHooks.openFloat = (panel, width, height) => this.workspace.openTemp(panel, width, height);
    shellHooks.setPanel = (id, open) => (open ? this.workspace.open(id) : this.workspace.close(id));
    shellHooks.panelOpen = (id) => this.workspace.isOpen(id);
    shellHooks.addWidgetMenu = (event) => this.addWidgetMenu(event);
    shellHooks.reloadView = () => void this.activateTab();
    this.chart = new ChartTab({
      api: createApi(invoke),
      saveSoon: () => store.saveSoon(),
      doc: () => store.uiState.s,
      reload: () => void this.activateTab(),
    });
  }

  private saveDockLayout(): void {
    const tab = this.store.activeTab();
    if (isChartTab(tab)) tab.dock = this.workspace.layout();
    this.store.saveSoon();
    this.renderActivityBar();
  }

  private renderActivityBar(): void {
    renderActivityBar(byId("actbar"), this.workspace, (event) => this.addWidgetMenu(event));
  }

  // The pane kinds the active chart tab lacks.
  private paneItems(): MenuItem[] {
    const tab = this.store.activeTab();
    if (!isChartTab(tab)) return [];
    const have = new Set(panesOf(tab).map((cfg) => cfg.kind));
    return addablePanes.filter(({ kind }) => !have.has(kind)).map(({ kind, label }) => ({
      label,
      fn: () => {
        const cfg = { id: newId("p"), kind, h: addedPaneHeight };
        const view = this.chart.view;
        if (view && view.tab === tab) view.addPaneInst(cfg, true);
        else {
          panesOf(tab).push(cfg);
          this.store.saveSoon();
        }
      },
    }));
  }

  private addWidgetMenu(event?: MouseEvent, at?: { x: number; y: number }): void {
    addWidgetMenu(this.workspace, () => {
      this.workspace.setLayout(undefined);
      this.saveDockLayout();
    }, event, at, this.paneItems());
  }

  installPhoneLayout(): void {
    new PhoneLayout(this.workspace, browserPhoneEnvironment(), {
      onToggle: () => this.renderActivityBar(),
      addWidgetMenu: (at) => this.addWidgetMenu(undefined, at),
    }).install();
  }

  applyDensity(): void {
    document.body.classList.toggle("compact", this.store.uiState.s.layout.density === "compact");
  }

  // False while the remote link is down; answers that were on their way then no longer describe the streams.
  reachable = true;

  takeHealth(snapshot: HealthSnapshot): void {
    if (!this.reachable) return;
    publishStale(snapshot);
    this.renderStatusBar(snapshot);
    this.chart.onHealth(snapshot);
  }

  renderStatusBar(snapshot: HealthSnapshot): void {
    const tab = this.store.activeTab();
    this.fillStatusBar(statusTexts(snapshot, tab.symbol).map((text) => elem("span", { text })));
  }

  renderUnreachable(): void {
    this.fillStatusBar([elem("span", { class: "down", text: unreachableText })]);
  }

  private fillStatusBar(texts: HTMLElement[]): void {
    byId("statusbar").replaceChildren(
      ...texts,
      elem("span", { class: "sp" }),
      elem("span", { class: "mono", text: clockText(new Date(), this.store.uiState.s.tz) }),
    );
  }

  // After the remote link came back: the hub forgot this page's view, and bars may have been missed.
  resync(): void {
    this.chart.sendView();
    this.invoke("watchlist").then(
      () => {
        shellHooks.refreshWatchlist?.();
        void this.chart.view?.fpMode.fetchFootprint(true);
      },
      () => {},
    );
  }

  async activateTab(): Promise<void> {
    const generation = ++this.activation;
    const tab = this.store.activeTab();
    shellHooks.getView = () => undefined;
    this.chart.close();
    this.tabBar.render();
    if (!isChartTab(tab)) {
      document.body.classList.add("tool-tab");
      this.chartCol.replaceChildren();
      this.toolPageFor(tab);
      return;
    }
    document.body.classList.remove("tool-tab");
    this.toolPages.hide();
    this.applyTabLayout(tab);
    this.chartCol.replaceChildren(elem("div", { class: "chart-msg", text: "Connecting…" }));
    let meta: SymbolMeta;
    try {
      meta = (await this.invoke("add_symbol", { symbol: tab.symbol })) as SymbolMeta;
    } catch (error) {
      if (generation !== this.activation) return;
      const message = `Cannot load ${tab.symbol}: ${String(error)}`;
      this.chartCol.replaceChildren(elem("div", { class: "chart-msg down", text: message }));
      toast(String(error));
      return;
    }
    if (generation !== this.activation) return;
    await this.chart.show(this.chartCol, tab, meta, () => generation === this.activation);
  }

  private applyTabLayout(tab: Tab): void {
    this.applyDensity();
    this.workspace.setLayout(tab.dock);
    this.renderActivityBar();
  }

  private toolPageFor(tab: Tab): void {
    this.toolPages.keepOnly(new Set(this.store.uiState.s.tabs.map((candidate) => candidate.id)));
    const context = { name: tab.name, setKind: (kind: string) => this.tabBar.setKind(tab.id, kind) };
    this.toolPages.show({ id: tab.id, kind: String(tab.kind), name: tab.name }, context, byId("toolpage"));
  }
}

type Listen = Transport["listen"];

async function checkForUpdate(invoke: Invoke, listen: Listen): Promise<void> {
  let offer: Record<string, unknown>;
  try {
    offer = ((await invoke("update_check")) ?? {}) as Record<string, unknown>;
  } catch (error) {
    console.warn("update check:", error);
    return;
  }
  if (!offer.available || !offer.version) return;
  const notes = String(offer.notes ?? "").trim();
  const text =
    `Kestrune ${String(offer.version)} is out (you have ${String(offer.current ?? "")}).` +
    (notes ? ` What's new: ${notes}` : "") +
    " Update now? It takes a minute, then Kestrune restarts.";
  if (!(await confirmDialog(text, "Update"))) return;
  const bar = elem("div", { class: "upd-fill" });
  const label = elem("span", { text: "starting…" });
  const box = elem("div", { class: "upd" }, elem("b", { text: `Updating to ${String(offer.version)}` }), elem("div", { class: "upd-bar" }, bar), label);
  document.body.append(box);
  const stop = listen("update-progress", (payload) => {
    const { got = 0, total, done } = (payload ?? {}) as { got?: number; total?: number; done?: boolean };
    if (done) {
      bar.style.width = "100%";
      label.textContent = "installing…";
    } else if (total) {
      const percent = Math.min(100, (got / total) * 100);
      bar.style.width = `${percent}%`;
      label.textContent = `${percent.toFixed(0)}%`;
    } else {
      label.textContent = `${(got / 1e6).toFixed(1)} MB`;
    }
  });
  try {
    await invoke("update_install");
  } catch (error) {
    void Promise.resolve(stop).then((unsubscribe) => typeof unsubscribe === "function" && unsubscribe());
    box.remove();
    toast(String(error), 8000);
  }
}
