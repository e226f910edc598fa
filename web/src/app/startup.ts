// The page's main program: restore the UI state, build the fixed parts of the window, wire the
// back end's events and show the active tab. Views later parts build plug in through shellHooks;
// until they exist their places stay empty or say plainly that they are not built.
import "../shell/shell.css";
import { ChartTab } from "../chart/chart_tab";
import type { SymbolMeta } from "../chart/chart_api";
import { bubbleKind } from "../chart/layer_kinds";
import { addablePanes, addedPaneHeight, panesOf } from "../chart/pane_config";
import { createApi, typedInvoke, type Invoke } from "../transport/api";
import type { LinkStateName } from "../transport/transport";
import { toast, type MenuItem } from "../shell/boxes";
import { applyPalette } from "../shell/color";
import { elem } from "../shell/elem";
import { errorText } from "../shell/error_text";
import { shellHooks } from "../shell/hooks";
import { createLogger, installLogForwarding } from "./log_forward";
import { SidePanels, addWidgetMenu, renderActivityBar, sidePanelKinds } from "../shell/panels";
import { diagnosis, type DiagnosedView } from "./diagnose";
import { Favourites } from "../shell/favourites";
import { fetchMarkets } from "../shell/market_rows";
import { PageBus } from "../shell/page_bus";
import { openMarketPicker } from "./market_picker";
import { TopBar } from "./top_bar";
import { PhoneLayout, browserPhoneEnvironment } from "./phone";
import { PageViews, pageKinds } from "../shell/page_views";
import { toolPageKinds } from "../tools/install";
import { TabBar, homePage } from "./tab_bar";
import { darkPalette, type Palette } from "../shell/themes";
import { newId } from "../shell/timing";
import { createUiStore, isChartTab, type Tab, type UiStore } from "../shell/ui_state";
import { DockWorkspace } from "../shell/workspace";
import { installOverview } from "../overview/install";
import type { Drawing } from "../chart-tools/drawing";
import { openDrawingProperties } from "../chart-tools/properties";
import { buildDrawingRail } from "../chart-tools/rail";
import { addAnchoredVwap } from "../settings/indicator_actions";
import { installSettings } from "../settings/install";
import { AlertManager, type AlertChart } from "../alerts/alert_manager";
import { playTone } from "../alerts/tone";
import { openAlertDisplay } from "../alerts/alert_display";
import { openSettings } from "./app_settings";
import { openSavedWorkspaces } from "./saved_workspaces";
import { analyzerKind } from "../tools/analyzer_install";
import { trainerKind } from "../trainer/install";
import { listenToPushedEvents, type EventParts } from "./pushed_events";
import { sidePanelMounts, type PanelEvents } from "./side_panel_views";
import { StatusLine } from "./status_line";
import { offerFreshStore } from "./store_trouble";
import { UpdateOffer } from "./update_offer";

export interface Transport {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => unknown; // may hand back its unsubscriber in a promise
  isDesktop: boolean;
  // the remote link's state; the desktop window's bridge never goes down
  linkState: { state: LinkStateName; everOnline: boolean };
  onLinkState: (subscriber: (state: LinkStateName) => void) => unknown;
}

const healthPollMs = 2500;
const diagnoseAfterMs = 4000;
// the streams of symbols no page shows any more stop a little after a chart loads, and again later
const pruneAfterMs = [2500, 20000];
const subMinuteToastMs = 4000;
const subMinuteText = "Sub-minute charts use plain candles: the footprint bins are per minute";
const byId = (id: string) => document.getElementById(id) as HTMLElement;

// Answers the remote link's resync: once the page is built it subscribes the view again and refetches.
export function startApp(transport: Transport): () => void {
  let page: Page | undefined;
  startPage(transport, (built) => (page = built)).catch((error: unknown) => {
    console.error(error);
    const block = elem("pre", {
      style: { color: "#f6465d", padding: "12px", margin: "0" },
      text: error instanceof Error ? (error.stack ?? String(error)) : errorText(error),
    });
    document.body.prepend(block);
  });
  return () => page?.resync();
}

async function startPage(transport: Transport, built: (page: Page) => void): Promise<void> {
  const invoke = typedInvoke((cmd, args = {}) => transport.invoke(cmd, args));
  const logToBackend = createLogger(invoke);
  installLogForwarding(logToBackend);
  // the desktop window's offer; its progress events come with the page's other pushed events
  const updates = new UpdateOffer(invoke);
  if (transport.isDesktop) void updates.check();
  if (transport.isDesktop) void offerFreshStore(invoke);

  const store = createUiStore({
    invoke,
    isDesktop: transport.isDesktop,
    storage: () => window.localStorage,
    warn: (...parts) => console.warn(...parts),
  });
  await store.restoreState();
  const doc = store.uiState.s;
  if (doc.watch.favs === undefined) {
    doc.watch.favs = await invoke("watchlist").catch(() => []);
    store.saveSoon();
  }
  applyPalette({ ...darkPalette, ...(doc.palette as Partial<Palette>) });

  const page = new Page(store, invoke, transport.isDesktop, transport.listen);
  built(page);
  page.tabBar.render();
  page.topBar.render();
  // for a console, in the desktop window too: the back end's log is where a support question starts
  Object.assign(window, { diag: () => page.diagnose(logToBackend), jsLog: logToBackend });
  page.logger = logToBackend;

  if (transport.isDesktop) {
    const syncTabs = () => invoke("control_tabs_sync", { tabs: tabList(store) }).catch(() => {});
    void syncTabs();
    store.onSaved(() => void syncTabs());
    invoke("control_ui_ready").catch(() => {});
  }
  page.applyDensity();
  page.alerts.attachBell();
  page.installPhoneLayout();

  listenToPushedEvents((event, handler) => transport.listen(event, handler), { ...page.eventParts, update: updates });
  // While the link is down a request would wait in its queue: the bar says so, its clock going on.
  const status = page.status;
  const pollHealth = () => {
    if (!status.reachable) status.unreachable();
    else void invoke("health").then((snap) => status.take(snap), () => {});
  };
  transport.onLinkState((state) => {
    status.reachable = state === "online" || (state === "connecting" && !transport.linkState.everOnline);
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
  readonly topBar: TopBar;
  readonly chart: ChartTab;
  readonly favourites: Favourites;
  readonly alerts: AlertManager;
  readonly status: StatusLine;
  readonly eventParts: Omit<EventParts, "update">;
  private phone!: PhoneLayout;
  // what the side panels follow of the page
  private readonly bus = new PageBus<PanelEvents>();
  logger: (level: string, ...parts: unknown[]) => void = () => {};
  private workspace: DockWorkspace;
  private sidePanels: SidePanels<PanelEvents>;
  private chartCol = elem("div", { id: "chartcol" });
  private toolPages: PageViews;
  // requests made of a tool tab, handed to its page when the tab is shown
  private toolRequests = new Map<string, unknown>();
  private activation = 0;

  constructor(
    private store: UiStore,
    private invoke: Invoke,
    private isDesktop: boolean,
    listen: Listen,
  ) {
    this.tabBar = new TabBar(byId("tabbar"), store, () => void this.activateTab());
    const overview = installOverview({
      invoke, listen, isDesktop, tz: () => store.uiState.s.tz, saveSoon: () => store.saveSoon(), activeTab: () => store.activeTab(),
      tabs: { tabs: () => store.uiState.s.tabs, select: (id) => this.tabBar.select(id), add: (name, cards) => this.tabBar.overviewTab(name, cards, true) },
    });
    const tools = toolPageKinds({ invoke, listen, saveSoon: () => store.saveSoon(), activeTab: () => store.activeTab() });
    const analyzer = analyzerKind({
      invoke, listen, isDesktop, host: overview.feeds.host, tabs: () => store.uiState.s.tabs, saveSoon: () => store.saveSoon(),
      openChart: (symbol) => this.tabBar.openChart(symbol), activeTab: () => store.activeTab(),
    });
    this.toolPages = new PageViews(new Map([...pageKinds(homePage), ["overview", overview], ...tools, ["analyzer", analyzer], ["backtest", trainerKind({ invoke, listen })]]));
    const doc = () => store.uiState.s;
    const activeTab = () => store.activeTab();
    const saveSoon = () => store.saveSoon();
    const refreshWatchlist = () => this.bus.emit("watchlist", undefined);
    this.favourites = new Favourites({ invoke, doc, saveSoon, refresh: refreshWatchlist });
    this.topBar = new TopBar(byId("topbar"), {
      tf: (minutes) => this.setTimeframe(minutes),
      mode: () => this.modeChanged(),
      fp: () => this.rowSizeChanged(),
      mask: () => this.scopeChanged(),
      alert: () => this.alerts.openAlerts(true),
      savedWorkspaces: () => openSavedWorkspaces({ doc, activeTab, saveSoon, reloadView: () => void this.activateTab() }),
      settings: () => void openSettings({
        invoke, isDesktop, doc, activeTab, saveSoon, phone: this.phone,
        applyDensity: () => this.applyDensity(), redrawAlerts: () => this.chart.view?.redraw(), reloadView: () => void this.activateTab(),
      }),
    }, { invoke, activeTab, saveSoon });
    this.alerts = new AlertManager(this.tabBar, () => this.alertChart(), {
      invoke, listen, doc, activeTab, saveSoon, tone: playTone,
      chartSettings: () => openAlertDisplay(activeTab(), saveSoon, () => this.chart.view?.redraw()),
    });
    shellHooks.openAlertFor = (price) => this.alerts.openAlertFor(price);
    const pickerDeps = { invoke, favourites: this.favourites };
    const tz = () => store.uiState.s.tz;
    shellHooks.refreshWatchlist = refreshWatchlist;
    // the top bar names what the list teaches even while the watchlist is closed
    fetchMarkets(invoke).then((rows) => this.bus.emit("markets", rows), () => {});
    const mounts = sidePanelMounts({
      doc, activeTab, saveSoon, tz, favourites: this.favourites, feeds: overview.feeds,
      changeSymbol: (symbol) => this.changeSymbol(symbol),
      openPicker: (title, onPick) => openMarketPicker(pickerDeps, activeTab().symbol, onPick, title),
    });
    this.sidePanels = new SidePanels(sidePanelKinds(mounts), { invoke, bus: this.bus });
    this.workspace = new DockWorkspace(byId("workspace"), () => this.saveDockLayout(), () => this.sidePanels.sync(this.workspace), "chart");
    this.workspace.register({ id: "chart", title: "Chart", icon: "chart", el: this.chartCol });
    this.sidePanels.register(this.workspace);
    shellHooks.openChart = (symbol, background) => this.tabBar.openChart(symbol, background);
    shellHooks.openFloat = (panel, width, height) => this.workspace.openTemp(panel, width, height);
    shellHooks.setPanel = (id, open) => (open ? this.workspace.open(id) : this.workspace.close(id));
    shellHooks.panelOpen = (id) => this.workspace.isOpen(id);
    shellHooks.addWidgetMenu = (event) => this.addWidgetMenu(event);
    shellHooks.reloadView = () => void this.activateTab();
    shellHooks.openAnalysis = (request) => {
      const tab = this.tabBar.toolTab("analysis");
      this.toolRequests.set(tab.id, request);
      if (store.activeTab() === tab) void this.activateTab();
      else this.tabBar.select(tab.id);
    };
    shellHooks.openMarkets = () => openMarketPicker(pickerDeps, activeTab().symbol, (symbol) => this.changeSymbol(symbol));
    shellHooks.applyAll = () => {
      this.chart.view?.applyTheme();
      this.bus.emit("applied", undefined);
    };
    installSettings({ doc, saveSoon });
    shellHooks.autoGroup = () => {
      this.chart.sendView();
      this.chart.view?.overlay.schedule();
    };
    this.chart = new ChartTab({
      api: createApi(invoke),
      saveSoon: () => store.saveSoon(),
      doc: () => store.uiState.s,
      reload: () => void this.activateTab(),
    });
    this.status = new StatusLine(byId("statusbar"), {
      health: (raw) => this.bus.emit("health", raw), topBar: () => this.topBar, chart: () => this.chart, symbol: () => activeTab().symbol, tz,
    });
    this.eventParts = { chart: this.chart, status: this.status, trades: (flow) => this.bus.emit("trades", flow) };
    shellHooks.drawingStyle = (_view: unknown, drawing: Drawing) => openDrawingProperties(drawing, { doc });
    buildDrawingRail(byId("rail"), {
      anchoredVwap: () => {
        if (this.chart.view) addAnchoredVwap(this.chart.view);
      },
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
        if (view && view.tab === tab) view.paneStack.add(cfg, true);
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
    this.phone = new PhoneLayout(this.workspace, browserPhoneEnvironment(), {
      onToggle: () => this.renderActivityBar(),
      addWidgetMenu: (at) => this.addWidgetMenu(undefined, at),
      openAlerts: (withNewEditor) => this.alerts.openAlerts(withNewEditor),
    });
    this.phone.install();
  }

  private alertChart(): AlertChart | undefined {
    const view = this.chart.view;
    if (!view || view.destroyed) return undefined;
    return {
      lastPrice: view.lastPrice,
      precision: view.precision,
      redraw: () => view.redraw(),
      fetchAlerts: () => void view.overlay.studies.fetchAlerts(),
    };
  }

  applyDensity(): void {
    document.body.classList.toggle("compact", this.store.uiState.s.layout.density === "compact");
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
    // the price belongs to the chart just closed
    this.topBar.setPrice(Number.NaN, 0);
    this.topBar.render();
    this.tabBar.render();
    this.bus.emit("watchlist", undefined);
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
      meta = await this.invoke("add_symbol", { symbol: tab.symbol });
    } catch (error) {
      if (generation !== this.activation) return;
      const message = `Cannot load ${tab.symbol}: ${errorText(error)}`;
      this.chartCol.replaceChildren(elem("div", { class: "chart-msg down", text: message }));
      toast(errorText(error));
      // the panels leave the previous symbol, which the tab no longer shows
      this.bus.emit("chart", { symbol: tab.symbol, tickSize: 0, precision: 2 });
      this.bus.emit("price", Number.NaN);
      return;
    }
    if (generation !== this.activation) return;
    const current = () => generation === this.activation;
    await this.chart.show(this.chartCol, tab, meta, current);
    const view = this.chart.view;
    if (!current() || !view || view.destroyed) return;
    const precision = view.precision ?? 2;
    view.hooks.onPrice = (price) => {
      this.topBar.setPrice(price, precision);
      this.bus.emit("price", price);
    };
    this.topBar.setPrice(view.lastPrice, precision);
    // the symbol first: a panel forgets the old symbol's price when it learns the new one
    this.bus.emit("chart", { symbol: tab.symbol, tickSize: meta.tick_size, precision });
    this.bus.emit("price", view.lastPrice);
    this.applyTabLayout(tab);
    view.resizeAll();
    this.bus.emit("watchlist", undefined);
    setTimeout(() => this.diagnose(this.logger), diagnoseAfterMs);
    if (this.isDesktop) for (const delay of pruneAfterMs) setTimeout(() => void this.favourites.pruneWatchlist(), delay);
  }

  diagnose(log: (level: string, ...parts: unknown[]) => void): void {
    log("diag", diagnosis(this.chart.view as DiagnosedView | undefined));
  }

  // Drawings belong to a symbol: the old symbol's are parked and the new one's taken back.
  changeSymbol(symbol: string): void {
    const tab = this.store.activeTab();
    if (document.body.classList.contains("mobile")) this.workspace.showPage("chart");
    if (symbol === tab.symbol) return;
    const old = tab.symbol;
    const parked = (tab.drawStore && typeof tab.drawStore === "object" ? tab.drawStore : {}) as Record<string, unknown>;
    parked[old] = tab.drawings ?? [];
    tab.drawStore = parked;
    tab.drawings = Array.isArray(parked[symbol]) ? parked[symbol] : [];
    if (tab.name === old) tab.name = symbol;
    tab.symbol = symbol;
    delete tab.view;
    this.store.saveSoon();
    void this.activateTab();
  }

  private setTimeframe(minutes: number): void {
    const tab = this.store.activeTab();
    tab.tfMin = minutes;
    delete tab.view;
    if (minutes < 1 && (tab.mode === "footprint" || tab.mode === "tpo")) {
      tab.mode = "candles";
      toast(subMinuteText, subMinuteToastMs);
    }
    this.store.saveSoon();
    void this.activateTab();
  }

  private modeChanged(): void {
    const view = this.chart.view;
    if (view) {
      view.fpMode.applyMode();
      void view.fpMode.fetchFootprint(true);
      this.chart.sendView();
    }
    this.topBar.render();
  }

  private rowSizeChanged(): void {
    const view = this.chart.view;
    if (!view) return;
    view.fpMode.feed.forgetCover();
    void view.fpMode.fetchFootprint(true);
    this.chart.sendView();
  }

  private scopeChanged(): void {
    const view = this.chart.view;
    if (!view) return;
    view.fpMode.feed.forgetCover();
    void view.fpMode.fetchFootprint(true);
    // the bubbles kept are of the old scope's venues only
    view.layerOf(bubbleKind).feed.reset();
    for (const pane of view.panes) void pane.build();
    this.chart.sendView();
  }

  private applyTabLayout(tab: Tab): void {
    this.applyDensity();
    this.workspace.setLayout(tab.dock);
    this.renderActivityBar();
    this.topBar.render();
  }

  private toolPageFor(tab: Tab): void {
    this.toolPages.keepOnly(new Set(this.store.uiState.s.tabs.map((candidate) => candidate.id)));
    const context = { name: tab.name, setKind: (kind: string) => this.tabBar.setKind(tab.id, kind) };
    const view = this.toolPages.show({ id: tab.id, kind: String(tab.kind), name: tab.name }, context, byId("toolpage"));
    const request = this.toolRequests.get(tab.id);
    this.toolRequests.delete(tab.id);
    if (request !== undefined) view.run?.(request);
  }
}

type Listen = Transport["listen"];
