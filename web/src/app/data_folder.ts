// The desktop window's data folder: where it is, its size, and the two ways to delete data, each behind a
// typed confirmation.
import type { Invoke } from "../transport/api";
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fmtBytes } from "../shell/format";
import { icon } from "../shell/icons";
import { typedConfirm } from "./typed_confirm";
import { errorText } from "../shell/error_text";

interface Folder {
  path: string;
  bytes: number;
}

interface DataInfo {
  current: Folder;
  legacy: Folder[];
}

const failureToastMs = 8000;
const noLegacy = "No data from older versions found";
const clearNote = "Clear all data deletes the folder above (chart history, layouts, drawings, alerts, watchlist, settings, backtest data) " +
  "and restarts Kestrune with a fresh start. This cannot be undone.";

const sized = (folder: Folder) => `${folder.path} (${fmtBytes(folder.bytes)})`;

// The page's own storage goes first, so the restarted page starts from the default state.
export function dataFolderBlock(invoke: Invoke, clearStorage: () => void = () => window.localStorage.clear()): HTMLElement {
  const block = elem("div", { class: "data-folder" });
  const load = async () => {
    try {
      render((await invoke("data_info")) as DataInfo);
    } catch (error) {
      block.replaceChildren(elem("div", { class: "down", text: `Data folder info unavailable: ${errorText(error)}` }));
    }
  };
  const clearAll = async (info: DataInfo) => {
    const size = fmtBytes(info.current.bytes);
    const confirmed = await typedConfirm("Delete ALL Kestrune data?", [
      `This permanently deletes the folder ${info.current.path} (${size}): all chart / tick history, layouts, drawings, alerts, watchlist, settings and backtest data.`,
      "Kestrune restarts afterwards with a fresh start. This cannot be undone.",
    ], "DELETE", "Delete everything");
    if (!confirmed) return;
    try {
      clearStorage();
    } catch {
      // storage the page cannot reach is no reason to keep the data
    }
    try {
      await invoke("data_wipe_current");
    } catch (error) {
      toast(`Could not clear the data: ${errorText(error)}`, failureToastMs);
    }
  };
  const removeLegacy = async (info: DataInfo) => {
    const total = fmtBytes(info.legacy.reduce((sum, folder) => sum + folder.bytes, 0));
    const confirmed = await typedConfirm("Delete legacy data?", [
      `This permanently deletes these folders from older versions, including the folders themselves (${total}):`,
      ...info.legacy.map(sized),
      "The data Kestrune uses now is not touched.",
    ], "DELETE", "Delete legacy data");
    if (!confirmed) return;
    try {
      const deleted = await invoke("data_wipe_legacy");
      const n = Array.isArray(deleted) ? deleted.length : 0;
      toast(`Deleted ${n} legacy folder${n === 1 ? "" : "s"}`);
    } catch (error) {
      toast(`Could not delete: ${errorText(error)}`, failureToastMs);
    }
    await load();
  };
  const render = (info: DataInfo) => {
    const legacy = Array.isArray(info.legacy) ? info.legacy : [];
    const none = legacy.length === 0;
    block.replaceChildren(
      elem("hr"),
      elem("b", { text: "Data folder" }),
      elem("div", { class: "mono data-path", style: { userSelect: "text" }, text: info.current.path }),
      elem("div", { text: `Size: ${fmtBytes(info.current.bytes)}` }),
      elem("div", { class: "row" },
        elem("button", { class: "danger", title: "Delete the whole data folder", onClick: () => void clearAll(info) },
          icon("trash", 14), elem("span", { text: "Clear all data…" })),
        elem("button", {
          class: "danger", disabled: none, title: none ? noLegacy : "Delete data left behind by older versions",
          onClick: () => void removeLegacy({ ...info, legacy }),
        }, icon("trash", 14), elem("span", { text: "Remove legacy data…" }))),
      elem("div", { class: "dim", text: none ? `${noLegacy}.` : `Legacy data found: ${legacy.map(sized).join(" · ")}` }),
      elem("div", { class: "dim", text: clearNote }),
    );
  };
  void load();
  return block;
}
