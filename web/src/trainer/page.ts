// The replay trainer page: pick a coin and a start (or a random one), replay its history bar by bar with
// Step, Step N, Play and the keyboard, and hand each step to the trade ticket. The back end owns sessions,
// history and the simulation; the page only asks and draws.
import "./trainer.css";
import { cssVar } from "../shell/color";
import { elem } from "../shell/elem";
import { errorText } from "../shell/error_text";
import { list, num, rec } from "../tools/analyzer_records";
import type { Invoke } from "../transport/api";
import { BlindClock } from "./blind_clock";
import { timeframes, trainerClient, type Mode, type SessionOptions, type Tf } from "./client";
import { statusOnlyParts, type Listen, type PageOps, type SimCfg, type TrainerParts, type TrainerPartsMaker } from "./hooks";
import { defaultSpeedMs, Keyed, trainerLayout } from "./layout";
import { LoadTracker } from "./load_tracker";
import { ReplayChart } from "./replay_chart";
import { TradeTicket } from "./ticket";
import {
  defaultStartMs, isCancelled, olderBarsWanted, progressPct, progressText, readChart, readMajors, readSession, readShitcoins, readUtcField,
  requiredOrder, stepCount, utcFieldValue, type Coin,
} from "./trainer_rules";

export interface TrainerDeps {
  invoke: Invoke;
  listen: Listen;
  now?: () => number;
  makeParts?: TrainerPartsMaker;
}

export interface TrainerPage {
  el: HTMLElement;
  onShow(): void;
  dispose(): void;
}

const requiredBoxes: Record<(typeof requiredOrder)[number], string> = { ls: "reqLs", oi: "reqOi", taker: "reqTaker", mcap: "reqMcap" };
const loadingText = "Loading…";
const defaultHistoryBars = 500;

export function trainerPage(deps: TrainerDeps): TrainerPage {
  const host = elem("div", { class: "bt-host" });
  const page = new Trainer(host, deps);
  page.init().catch((error) => {
    console.error("backtest init failed", error);
    host.replaceChildren(elem("div", { class: "chart-msg bt-error", text: `Backtest failed to start: ${errorText(error)}` }));
  });
  return { el: host, onShow: () => page.onShow(), dispose: () => page.dispose() };
}

class Trainer {
  private keys = new Keyed();
  private root: HTMLElement;
  private tracker = new LoadTracker();
  private client;
  private chart: ReplayChart;
  private ticket: TradeTicket;
  private parts: TrainerParts;
  private now: () => number;
  private session: number | null = null;
  private mode: Mode = "majors";
  private tf: Tf = "1h";
  private historyBars = defaultHistoryBars;
  private shown = 0;
  private exhausted = false;
  private busy = false;
  private playTimer: ReturnType<typeof setInterval> | undefined;
  private coins: Coin[] = [];
  private showMinis = false;
  private showVolume = false;
  private symbol: string | null = null;
  private clock = new BlindClock();
  private unlisten: Array<() => void> = [];

  constructor(host: HTMLElement, private deps: TrainerDeps) {
    this.now = deps.now ?? Date.now;
    this.client = trainerClient(deps.invoke, this.tracker);
    this.root = trainerLayout(this.keys);
    host.append(this.root);
    this.chart = new ReplayChart(this.keys.get("chart"));
    this.chart.onNearLeftEdge = () => void this.loadOlder();
    const ops: PageOps = {
      chart: this.chart,
      session: () => this.session,
      tf: () => this.tf,
      historyShown: () => this.shown,
      stepUnit: (n, tf) => this.step(n, tf),
      randomAgain: () => void this.random(),
      notice: (text, error) => this.notice(text, error),
      setStepping: (on) => this.setStepping(on),
    };
    this.ticket = new TradeTicket({ keys: this.keys, ops, client: this.client, clock: () => this.clock, color: cssVar, parts: () => this.parts });
    this.parts = (deps.makeParts ?? statusOnlyParts)({
      client: this.client, listen: deps.listen, keys: this.keys, ops, ticket: this.ticket,
      mode: () => this.mode, clock: () => this.clock,
      unblind: () => this.setClock(new BlindClock(false, this.clock.base)),
      setHistoryBars: (bars) => (this.historyBars = bars),
      setShowVolume: (on) => this.chart.setShowVolume((this.showVolume = on)),
      setShowMinis: (on) => {
        this.showMinis = on;
        this.keys.get("minis").hidden = !(on && this.mode === "shitcoins" && this.session !== null);
      },
      options: () => ({ historyBars: this.historyBars, showVolume: this.showVolume, showMinis: this.showMinis }),
      symbol: () => this.symbol,
      reloadChart: () => this.reloadChart(),
      reloadCoins: () => this.loadCoins(),
      visible: () => this.visible(),
    });
  }

  async init(): Promise<void> {
    this.wire();
    this.tracker.listen((inFlight) => this.trackerChanged(inFlight));
    this.listen("bt-fetch-progress", (payload) => this.fetchProgress(payload));
    await this.readSettings();
    await this.loadCoins();
    await this.parts.start();
    const fromPack = this.keys.input("fromPack");
    fromPack.checked = (await this.client.getSetting("from_pack")) === true;
    fromPack.addEventListener("change", () => void this.client.setSetting("from_pack", fromPack.checked).catch((error) => this.fail(error)));
  }

  private listen(event: string, handler: (payload: unknown) => void): void {
    const off = this.deps.listen(event, handler);
    if (typeof off === "function") this.unlisten.push(off as () => void);
  }

  onShow(): void {
    this.chart.applyTheme();
  }

  dispose(): void {
    this.stopPlay();
    document.removeEventListener("keydown", this.onKey);
    for (const off of this.unlisten.splice(0)) off();
    this.parts.dispose();
    this.chart.dispose();
  }

  // -- controls
  private wire(): void {
    const keys = this.keys;
    for (const tab of keys.get("modeTabs").querySelectorAll<HTMLElement>("[data-mode]")) {
      tab.addEventListener("click", () => void this.setMode(tab.dataset.mode as Mode));
    }
    keys.get("tfs").replaceChildren(...timeframes.map(({ tf }) =>
      elem("button", { class: `bt-tf${tf === this.tf ? " on" : ""}`, "data-tf": tf, text: tf, onClick: () => void this.setTf(tf) })));
    keys.get("coin").addEventListener("change", () => this.writeDefaultStart());
    keys.get("startBtn").addEventListener("click", () => void this.start());
    keys.get("randomBtn").addEventListener("click", () => void this.random());
    keys.get("step1").addEventListener("click", () => void this.step(1));
    keys.get("stepNBtn").addEventListener("click", () => void this.step(stepCount(keys.input("stepN").value)));
    keys.get("play").addEventListener("click", () => this.togglePlay());
    keys.get("speed").addEventListener("change", () => {
      if (this.playTimer === undefined) return;
      this.stopPlay();
      this.startPlay();
    });
    keys.get("cancelLoad").addEventListener("click", () => {
      this.notice("Cancelling…");
      this.client.cancelLoad().catch((error) => this.fail(error));
    });
    for (const key of [...Object.values(requiredBoxes), "minVol"]) {
      keys.get(key).addEventListener(key === "minVol" ? "input" : "change", () => this.optionsChanged());
    }
    document.addEventListener("keydown", this.onKey);
  }

  private onKey = (event: KeyboardEvent): void => {
    if (!this.visible() || this.session === null) return;
    const target = event.target;
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
    if (event.key === "ArrowRight") {
      void this.step(1);
    } else if (event.key === " ") {
      event.preventDefault();
      this.togglePlay();
    }
  };

  private visible(): boolean {
    return this.root.isConnected && this.root.getClientRects().length > 0;
  }

  notice(text: string, error = false): void {
    const line = this.keys.get("notice");
    line.textContent = text;
    line.hidden = text === "";
    line.classList.toggle("err", error && text !== "");
  }

  // A failed call's text: a load the trader stopped is a plain "Cancelled", never an error.
  private fail(error: unknown): void {
    const text = errorText(error);
    if (isCancelled(text)) this.notice("Cancelled");
    else this.notice(text, true);
  }

  // -- loads and their progress
  private trackerChanged(inFlight: number): void {
    const strip = this.keys.get("progress");
    const text = this.keys.get("progressText");
    if (inFlight > 0) {
      strip.hidden = false;
      if (text.textContent === "") text.textContent = loadingText;
      return;
    }
    this.hideProgress();
  }

  private hideProgress(): void {
    this.keys.get("progress").hidden = true;
    this.keys.get("progressFill").style.width = "0%";
    this.keys.get("progressText").textContent = loadingText;
  }

  private fetchProgress(payload: unknown): void {
    if (!this.tracker.busy) return;
    const r = rec(payload);
    const pct = progressPct(num(r.done) ?? 0, num(r.total) ?? 0);
    this.keys.get("progress").hidden = false;
    this.keys.get("progressFill").style.width = `${pct}%`;
    this.keys.get("progressText").textContent = progressText(typeof r.label === "string" ? r.label : "", pct);
  }

  // -- settings and coin lists
  private async setting(key: string, fallback: unknown): Promise<unknown> {
    const value = await this.client.getSetting(key);
    return value === null || value === undefined ? fallback : value;
  }

  private async readSettings(): Promise<void> {
    this.showMinis = (await this.setting("show_mini_charts", false)) === true;
    const required = list(await this.setting("shit_required", ["ls", "oi"]));
    for (const key of requiredOrder) this.keys.input(requiredBoxes[key]).checked = required.includes(key);
    this.keys.input("minVol").value = String(num(await this.setting("shit_min_volume", 5_000_000)) ?? 5_000_000);
    this.ticket.setCfg(rec(await this.setting("sim_cfg", {})) as SimCfg);
    await this.ticket.loadTags();
    this.historyBars = num(await this.setting("history_bars", defaultHistoryBars)) ?? defaultHistoryBars;
    this.showVolume = (await this.setting("show_volume", false)) === true;
    this.chart.setShowVolume(this.showVolume);
  }

  private requiredKeys(): string[] {
    return requiredOrder.filter((key) => this.keys.input(requiredBoxes[key]).checked);
  }

  private minVolume(): number {
    return Math.max(0, num(Number(this.keys.input("minVol").value)) ?? 0);
  }

  private optionsChanged(): void {
    this.parts.updateHint();
    const minVol = this.keys.input("minVol").value.trim();
    this.client.setSetting("shit_required", this.requiredKeys()).catch((error) => this.fail(error));
    this.client.setSetting("shit_min_volume", minVol === "" ? 0 : (num(Number(minVol)) ?? 0)).catch((error) => this.fail(error));
  }

  private async loadCoins(): Promise<void> {
    const select = this.keys.select("coin");
    try {
      if (this.mode === "majors") {
        const { coins, note } = readMajors(await this.client.majors());
        this.coins = coins;
        if (note !== "") this.notice(note);
      } else {
        this.notice("Loading the shitcoin universe…");
        this.coins = readShitcoins(await this.client.listShitcoins()).coins;
        this.notice("");
      }
      select.replaceChildren(...this.coins.map((coin) => elem("option", { value: coin.symbol, text: coin.text })));
      this.writeDefaultStart();
    } catch (error) {
      this.notice(`Could not load coin list: ${errorText(error)}`, true);
    }
  }

  private writeDefaultStart(): void {
    const chosen = this.coins.find((coin) => coin.symbol === this.keys.select("coin").value);
    const startMs = defaultStartMs(chosen?.onboardMs ?? 0, this.now(), this.mode, this.requiredKeys().length > 0);
    this.keys.input("start").value = utcFieldValue(startMs);
  }

  private async setMode(mode: Mode): Promise<void> {
    if (mode === this.mode) return;
    this.mode = mode;
    for (const tab of this.keys.get("modeTabs").querySelectorAll<HTMLElement>("[data-mode]")) tab.classList.toggle("on", tab.dataset.mode === mode);
    this.keys.get("optsBar").hidden = mode !== "shitcoins";
    await this.loadCoins();
    this.parts.refreshPack();
  }

  // -- sessions
  private options(): SessionOptions {
    return { mode: this.mode, tf: this.tf, historyBars: this.historyBars, blind: this.keys.input("blindChk").checked };
  }

  private async start(): Promise<void> {
    const ticker = this.keys.input("coinManual").value.trim() || this.keys.select("coin").value;
    const startMs = readUtcField(this.keys.input("start").value);
    if (ticker === "" || !Number.isFinite(startMs)) {
      this.notice("Pick a coin and a start time.", true);
      return;
    }
    await this.open(() => this.client.startSession(this.options(), ticker, startMs));
  }

  private async random(): Promise<void> {
    if (this.keys.input("fromPack").checked) {
      await this.open(() => this.client.startPackCase(this.options()));
      this.parts.refreshPack();
      return;
    }
    await this.open(() => this.client.startRandom(this.options(), this.minVolume(), this.requiredKeys()));
  }

  private setStarting(on: boolean): void {
    this.keys.button("startBtn").disabled = on;
    this.keys.button("randomBtn").disabled = on;
  }

  private setClock(clock: BlindClock): void {
    this.clock = clock;
    this.chart.applyTimeFormat(clock);
  }

  private async open(startCall: () => Promise<unknown>): Promise<void> {
    this.stopPlay();
    this.setStarting(true);
    this.notice("");
    try {
      const session = readSession(await startCall());
      this.session = session.id;
      this.exhausted = false;
      this.setClock(new BlindClock(session.blind, session.baseTimeS));
      this.chart.clear();
      this.ticket.reset();
      await this.loadChart(this.historyBars);
      this.keys.get("cursorLabel").textContent = session.cursorLabel;
      this.setStepping(true);
      this.ticket.started();
      this.keys.get("coinInfo").textContent = session.blind ? "Blind" : session.symbol;
      this.symbol = session.blind ? null : session.symbol;
      const shitcoins = this.mode === "shitcoins";
      this.keys.get("panel").hidden = !shitcoins;
      this.keys.get("minis").hidden = !(shitcoins && this.showMinis);
      if (shitcoins) {
        this.parts.panelReset();
        this.parts.panelRefresh();
      }
    } catch (error) {
      this.fail(error);
    } finally {
      this.setStarting(false);
      this.hideProgress();
    }
  }

  private async loadChart(bars: number, keepView = false): Promise<void> {
    if (this.session === null) return;
    const reply = readChart(await this.client.chart(this.session, this.tf, bars));
    const before = this.shown;
    this.chart.setBars(reply.bars, keepView);
    this.shown = reply.bars.length;
    // an answer with no more bars than the chart had cannot be paged further back
    this.exhausted = reply.exhausted || (keepView && reply.bars.length <= before);
    this.keys.get("cursorLabel").textContent = reply.cursorLabel;
    this.keys.get("empty").hidden = true;
  }

  // -- stepping
  private setStepping(on: boolean): void {
    for (const key of ["step1", "stepNBtn", "play"]) this.keys.button(key).disabled = !on;
    if (!on) this.stopPlay();
  }

  private async step(n: number, tf: Tf = this.tf): Promise<boolean> {
    const session = this.session;
    if (session === null || this.busy || this.ticket.isFinished()) return false;
    this.busy = true;
    let reply: unknown;
    try {
      reply = await this.client.step(session, tf, n);
    } catch (error) {
      this.stopPlay();
      this.fail(error);
      this.busy = false;
      return false;
    }
    try {
      const chart = readChart(await this.client.chart(session, this.tf, tf === this.tf ? n + 2 : 3));
      this.chart.updateBars(chart.bars);
      this.shown = this.chart.count;
      this.keys.get("cursorLabel").textContent = chart.cursorLabel;
      this.notice("");
    } catch (error) {
      const text = errorText(error);
      if (isCancelled(text)) {
        this.stopPlay();
        this.notice("Cancelled");
      } else {
        console.error("chart refresh failed", error);
        this.notice(`Chart refresh failed (replay continues): ${text}`, true);
      }
    }
    try {
      this.ticket.onStep(reply);
      if (this.mode === "shitcoins") this.parts.panelThrottled();
    } catch (error) {
      console.error("trade/panel refresh failed", error);
    }
    if (rec(reply).paused_on_event === true) {
      this.stopPlay();
      this.notice("Replay paused: something happened to your trade (fill, target or stop).");
    }
    this.busy = false;
    return true;
  }

  private togglePlay(): void {
    if (this.playTimer !== undefined) this.stopPlay();
    else if (!this.keys.button("play").disabled) this.startPlay();
  }

  private startPlay(): void {
    const speedMs = Number(this.keys.select("speed").value) || defaultSpeedMs;
    this.playTimer = setInterval(() => {
      if (!this.visible()) {
        this.stopPlay();
        return;
      }
      // a tick while a step is still running is dropped by the busy rule
      void this.step(1);
    }, speedMs);
    this.keys.button("play").textContent = "Pause";
  }

  private stopPlay(): void {
    if (this.playTimer === undefined) return;
    clearInterval(this.playTimer);
    this.playTimer = undefined;
    this.keys.button("play").textContent = "Play";
    if (this.mode === "shitcoins" && this.session !== null) this.parts.panelRefresh();
  }

  private async setTf(tf: Tf): Promise<void> {
    this.tf = tf;
    for (const button of this.keys.get("tfs").querySelectorAll<HTMLElement>("[data-tf]")) button.classList.toggle("on", button.dataset.tf === tf);
    if (this.session === null) return;
    this.stopPlay();
    this.busy = true;
    try {
      if (this.ticket.isFinished()) {
        await this.parts.redrawFinished();
      } else {
        await this.loadChart(Math.max(this.shown, this.historyBars));
        this.ticket.onTfChange();
      }
    } catch (error) {
      this.fail(error);
    } finally {
      this.busy = false;
      this.hideProgress();
    }
  }

  private async reloadChart(): Promise<void> {
    if (this.session === null || this.ticket.isFinished()) return;
    await this.loadChart(Math.max(this.shown, this.historyBars));
    this.ticket.onTfChange();
  }

  private async loadOlder(): Promise<void> {
    const wanted = olderBarsWanted(this.shown);
    if (this.busy || this.ticket.isFinished() || this.exhausted || this.session === null || wanted === null) return;
    this.busy = true;
    try {
      await this.loadChart(wanted, true);
      if (this.ticket.phase() === "trade") this.ticket.onTfChange();
    } catch (error) {
      this.fail(error);
    } finally {
      this.busy = false;
      this.hideProgress();
    }
  }
}
