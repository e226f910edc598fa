// The analyzer's place in the page: its tool-page kind, built for the tab being shown the first time.
import { toast } from "../shell/boxes";
import type { PageKind } from "../shell/page_views";
import type { Tab } from "../shell/ui_state";
import { analyzerPage, type AnalyzerDeps } from "./analyzer_page";
import { downloadText } from "./download";

export type AnalyzerSeat = Omit<AnalyzerDeps, "toast" | "download"> & { activeTab: () => Tab };

export function analyzerKind(seat: AnalyzerSeat): PageKind {
  return {
    mount: () => {
      const page = analyzerPage(seat.activeTab(), { ...seat, toast, download: downloadText });
      return { el: page.el, show: page.onShow };
    },
  };
}
