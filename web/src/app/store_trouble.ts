// The desktop window's report of a market store the program could not open: it runs on without market data,
// so the page says why and offers to move the file aside (kept beside it, renamed) and restart on a fresh one.
import { confirmDialog, toast } from "../shell/boxes";
import { errorText } from "../shell/error_text";
import type { Invoke } from "../transport/api";

const failureToastMs = 8000;

export const freshStoreLabel = "Start a fresh store";

export async function offerFreshStore(invoke: Invoke): Promise<void> {
  let reason: string | null;
  try {
    reason = await invoke("store_trouble");
  } catch (error) {
    console.warn("store trouble:", error);
    return;
  }
  if (!reason) return;
  const text =
    `Kestrune could not open its market store, so it runs without market data: ${reason}. ` +
    "Move the file aside (it is kept beside it, renamed) and restart with a fresh store?";
  if (!(await confirmDialog(text, freshStoreLabel))) return;
  try {
    await invoke("store_move_aside");
  } catch (error) {
    toast(`Could not move the market store aside: ${errorText(error)}`, failureToastMs);
  }
}
