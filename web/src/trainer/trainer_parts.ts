// The parts plugged into the trainer page: finishing and passing with the revealed future and the result
// boxes, the statistics view, the settings and pack dialogs, the recorder and pack indicators and the data
// panel of Shitcoins mode. The page calls them through its hooks at their moments.
import "./trainer_parts.css";
import { confirmDialog } from "../shell/boxes";
import { cssVar } from "../shell/color";
import { errorText } from "../shell/error_text";
import { rec, type Rec } from "../tools/analyzer_records";
import { DataStatus, requiredKeys } from "./data_status";
import type { TrainerParts, TrainerSeat } from "./hooks";
import { MetricsPanel } from "./metrics_panel";
import { openPackDialog } from "./pack_dialog";
import { finishLevels, noTradeBox, passLevels, resultBox, type LevelColours } from "./results";
import { openSettingsDialog, type SavedSettings } from "./settings_dialog";
import { StatsView } from "./stats_view";
import { isCancelled, readChart } from "./trainer_rules";

const requiredBox: Record<(typeof requiredKeys)[number], string> = { ls: "reqLs", oi: "reqOi", taker: "reqTaker", mcap: "reqMcap" };
// the revealed chart: at least this much history before the decision, and the future after it
const revealBarsBack = 300;
const revealBarsAfter = 120;

type Ending = { kind: "finish"; reply: Rec } | { kind: "pass"; reply: Rec };

const levelColours = (): LevelColours => ({ entry: cssVar("accent"), stop: cssVar("down"), target: cssVar("up"), warning: cssVar("poc") });

export function trainerParts(seat: TrainerSeat): TrainerParts {
  const { client, keys, ops, ticket } = seat;
  let ending: Ending | null = null;

  const required = () => requiredKeys.filter((key) => keys.input(requiredBox[key]).checked);
  const minVolume = () => Math.max(0, Number(keys.input("minVol").value) || 0);
  const fail = (error: unknown) => {
    const text = errorText(error);
    if (isCancelled(text)) ops.notice("Cancelled");
    else ops.notice(text, true);
  };

  const status = new DataStatus({
    client, listen: seat.listen, mode: seat.mode, required, visible: seat.visible,
    recPill: keys.get("recPill"), offPill: keys.get("offPill"), packLeft: keys.get("packLeft"), optsHint: keys.get("optsHint"),
  });
  const panel = new MetricsPanel({
    client, session: ops.session, symbol: seat.symbol, minisOn: () => seat.options().showMinis, timeLabel: (t) => seat.clock().label(t),
    panel: keys.get("panel"), minis: keys.get("minis"), tip: keys.get("tip"),
  });
  const stats = new StatsView({ client, root: keys.get("statsView"), tip: keys.get("tip"), notice: ops.notice });

  async function drawReveal(): Promise<void> {
    const session = ops.session();
    if (session === null || !ending) return;
    const reply = readChart(await client.revealChart(session, ops.tf(), Math.max(revealBarsBack, ops.historyShown()), revealBarsAfter));
    ops.chart.setBars(reply.bars);
    if (ending.kind === "finish") {
      const trade = rec(ending.reply.trade);
      ops.chart.setLevels(finishLevels(trade, levelColours()));
      ops.chart.setMarks(ticket.fillMarks(trade));
    } else {
      ops.chart.setLevels(passLevels(ending.reply, levelColours()));
      ops.chart.setMarks([]);
    }
  }

  // Both endings: stop any download, reveal, and on failure let the trader step on and try again.
  async function reveal(decide: (session: number) => Promise<unknown>, kind: Ending["kind"]): Promise<void> {
    const session = ops.session();
    if (session === null) return;
    void client.cancelLoad().catch(() => {});
    ops.setStepping(false);
    ops.notice("Revealing the future…");
    let reply: Rec;
    try {
      reply = rec(await decide(session));
    } catch (error) {
      ops.setStepping(true);
      fail(error);
      return;
    }
    ending = { kind, reply };
    ticket.setFinished(kind === "finish" ? rec(reply.trade) : null);
    seat.unblind();
    const again = () => ops.randomAgain();
    keys.get("resultBox").replaceChildren(kind === "finish" ? resultBox(reply, again) : noTradeBox(reply, again));
    try {
      await drawReveal();
      ops.notice("");
    } catch (error) {
      fail(error);
    }
  }

  async function finish(confirm: boolean): Promise<void> {
    if (ops.session() === null || ticket.phase() === "finished") return;
    if (confirm && !(await confirmDialog("Finish now? The plan runs forward on its own (no more manual actions) and the future is revealed.", "Finish"))) return;
    await reveal((session) => client.finishTrade(session), "finish");
  }

  async function pass(): Promise<void> {
    if (ops.session() === null || ticket.phase() !== "idle") return;
    if (!(await confirmDialog("Pass on this setup? The future will be revealed and a basic trade in each direction is scored.", "Pass"))) return;
    await reveal((session) => client.noTrade(session, ops.tf()), "pass");
  }

  const applyView = (view: SavedSettings["view"]) => {
    seat.setShowVolume(view.showVolume);
    seat.setShowMinis(view.showMinis);
    seat.setHistoryBars(view.historyBars);
    if (view.showMinis && seat.mode() === "shitcoins" && ops.session() !== null) void panel.refresh();
  };

  const openSettings = () =>
    openSettingsDialog({
      client,
      view: seat.options,
      sim: ticket.simCfg.bind(ticket),
      recorder: () => status.recorder,
      refreshRecorder: () => status.refreshRecorder(),
      keepRecorder: (reply) => status.keepRecorder(reply),
      applyView,
      applySim: async (sim) => {
        ticket.setCfg(sim);
        await seat.reloadChart();
      },
      reloadCoins: seat.reloadCoins,
      notice: ops.notice,
    });

  return {
    async start() {
      keys.get("statsBtn").addEventListener("click", () => void stats.open());
      keys.get("settingsBtn").addEventListener("click", () => void openSettings().catch(fail));
      keys.get("packBtn").addEventListener("click", () => openPackDialog({ client, status, minVolume, required, notice: ops.notice }));
      status.start();
    },
    finish: (confirm) => void finish(confirm),
    pass: () => void pass(),
    redrawFinished: drawReveal,
    reset: () => {
      ending = null;
    },
    refreshPack: () => void status.refreshPack(),
    updateHint: () => status.updateHint(),
    panelReset: () => panel.reset(),
    panelRefresh: () => void panel.refresh(),
    panelThrottled: () => panel.throttled(),
    dispose: () => status.stop(),
  };
}
