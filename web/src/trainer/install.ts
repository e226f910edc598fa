// The trainer's place in the page: the tool-page kind of the "backtest" tab. One trainer page is live at a
// time; the tab bar keeps a single backtest tab.
import type { PageKind } from "../shell/page_views";
import type { Invoke } from "../transport/api";
import type { Listen, TrainerPartsMaker } from "./hooks";
import { trainerPage } from "./page";
import { trainerParts } from "./trainer_parts";

export interface TrainerSeatDeps {
  invoke: Invoke;
  listen: Listen;
  makeParts?: TrainerPartsMaker;
}

export function trainerKind(seat: TrainerSeatDeps): PageKind {
  return {
    fill: true,
    mount: () => {
      const page = trainerPage({ makeParts: trainerParts, ...seat });
      return { el: page.el, show: page.onShow, dispose: page.dispose };
    },
  };
}
