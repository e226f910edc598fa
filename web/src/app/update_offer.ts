// The application update the desktop window offers: the question, then a box that follows the back end's
// "update-progress" events while the package downloads, until the new version restarts the program.
import { errorText } from "../shell/error_text";
import { confirmDialog, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import type { Invoke } from "../transport/api";

export interface UpdateProgress {
  got?: number;
  total?: number;
  done?: boolean;
}

export const readUpdateProgress = (raw: unknown) => (raw ?? {}) as UpdateProgress;

const failureToastMs = 8000;

export class UpdateOffer {
  // the bar and text of the box while an update runs; progress before it starts or after it failed goes nowhere
  private shown: { bar: HTMLElement; label: HTMLElement } | null = null;

  constructor(private readonly invoke: Invoke) {}

  async check(): Promise<void> {
    let offer: Record<string, unknown>;
    try {
      offer = ((await this.invoke("update_check")) ?? {}) as Record<string, unknown>;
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
    this.shown = { bar, label };
    try {
      await this.invoke("update_install");
    } catch (error) {
      this.shown = null;
      box.remove();
      toast(errorText(error), failureToastMs);
    }
  }

  progress({ got = 0, total, done }: UpdateProgress): void {
    if (!this.shown) return;
    const { bar, label } = this.shown;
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
  }
}
