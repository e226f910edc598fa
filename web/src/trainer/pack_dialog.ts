// The case pack dialog: download random cases ahead of time, follow the download, reuse or forget the cases,
// and switch the trainer offline. The status it shows is the one `DataStatus` keeps.
import { elem } from "../shell/elem";
import { confirmDialog, modal } from "../shell/boxes";
import { errorText } from "../shell/error_text";
import { fieldForm, type Field } from "../shell/forms";
import { packBars, packStatusText, type DataStatus, type PackStatus } from "./data_status";

export interface PackClient {
  packStart(majors: number, shitcoins: number, minVolume: number, required: string[]): Promise<unknown>;
  packCancel(): Promise<unknown>;
  packResetUsed(): Promise<unknown>;
  packClear(): Promise<unknown>;
  setOffline(on: boolean): Promise<unknown>;
}

export interface PackHost {
  client: PackClient;
  status: DataStatus;
  // the options bar's liquidity and required-data choices
  minVolume(): number;
  required(): string[];
  notice(text: string, error?: boolean): void;
}

const maxCases = 500;
const defaultCases = 100;

const fields: Field[] = [
  { key: "packMajors", label: "Majors cases", type: "number", step: 1, min: 0, max: maxCases },
  { key: "packShit", label: "Shitcoin cases", type: "number", step: 1, min: 0, max: maxCases },
];

// A case count as typed: rounded, never below 0, 0 when empty.
export function caseCount(text: string): number {
  const value = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;
}

const sizeNote =
  "Size: measured about 10 MB per majors case; shitcoin cases are larger (rough guess 25 MB), so 100 + 100 is several GB. The real database size is shown above. Time: majors about 20 s per case, shitcoins 1-3 minutes per case (CoinGecko's free tier is slow), 3 cases in parallel. Cancelling keeps finished cases; downloading again adds more cases on top. For hands-off overnight runs use the Overnight Pack launcher.";

function note(): HTMLElement {
  return elem(
    "div",
    { class: "dim bt-pack-note" },
    elem("p", {}, "Downloads random cases (a coin and a start time) with ", elem("b", { text: "everything" }), " a session can touch, so you can play without waiting:"),
    elem("p", { text: "all timeframes (5m, 15m, 1h, 4h, 1d) with 2,000 bars of history, 1m candles, funding, and the whole reveal horizon after the start." }),
    elem("p", { text: "Shitcoin cases also include spot, daily, mark/index/premium, the long/short and open-interest history and CoinGecko, so the data panel works at every step." }),
    elem("p", { text: "Uses the liquidity and required-data options from the Shitcoins bar. Which coins are being downloaded is not shown, so packs stay blind-friendly." }),
  );
}

export function openPackDialog(host: PackHost): void {
  const form: Record<string, unknown> = { packMajors: defaultCases, packShit: defaultCases };
  const grid = fieldForm(fields, form, () => {});
  const bars = elem("div", { class: "bt-pack-bars", "data-key": "packBars" });
  const status = elem("div", { class: "bt-pack-status", "data-key": "packStatus", text: "–" });
  const box = (key: string) => grid.querySelector<HTMLInputElement>(`[data-key=${key}]`)!;
  const act = async (action: () => Promise<unknown>, drawReply: boolean) => {
    try {
      const reply = await action();
      if (drawReply) host.status.keepPack(reply);
    } catch (error) {
      host.notice(errorText(error), true);
    }
  };
  const startBtn = elem("button", {
    text: "Download", "data-key": "packStart",
    onClick: () => void act(() => host.client.packStart(caseCount(box("packMajors").value), caseCount(box("packShit").value), Math.max(0, host.minVolume()), host.required()), true),
  });
  const cancelBtn = elem("button", { text: "Cancel", "data-key": "packCancel", disabled: true, onClick: () => void act(() => host.client.packCancel(), false) });
  const resetBtn = elem("button", {
    text: "Reset used", "data-key": "packReset", title: "Make every downloaded case playable again",
    onClick: () => void act(() => host.client.packResetUsed(), true),
  });
  const clearBtn = elem("button", {
    text: "Clear list", "data-key": "packClear", title: "Forget the case list (downloaded data stays cached)",
    onClick: async () => {
      if (await confirmDialog("Forget the case list? Downloaded data stays cached.", "Clear")) await act(() => host.client.packClear(), true);
    },
  });
  const offline = elem("input", {
    type: "checkbox", "data-key": "offlineChk",
    onChange: async () => {
      await act(() => host.client.setOffline(offline.checked), false);
      await host.status.refreshPack();
    },
  });
  const draw = (pack: PackStatus) => {
    bars.replaceChildren(
      ...packBars(pack).map((bar) =>
        elem("div", { class: "bt-pack-bar" }, elem("span", { text: bar.text }), elem("div", { class: "bt-bar-track" }, elem("div", { class: "bt-bar-fill", style: { width: `${bar.percent}%` } }))),
      ),
    );
    status.textContent = packStatusText(pack);
    startBtn.disabled = pack.running;
    cancelBtn.disabled = !pack.running;
    offline.checked = pack.offline;
  };
  const body = elem(
    "div",
    { class: "bt-dialog bt-pack" },
    note(),
    grid,
    bars,
    status,
    elem("div", { class: "bt-row" }, startBtn, cancelBtn, resetBtn, clearBtn),
    elem("label", { class: "bt-check" }, offline, " Offline mode: never use the network (a pack session works fully offline)"),
    elem("p", { class: "dim", text: sizeNote }),
  );
  if (host.status.pack) draw(host.status.pack);
  modal({ title: "Case pack", body, width: 560, buttons: [{ label: "Close" }] });
  host.status.watchPack(draw, () => body.isConnected);
}
