// CVD lines drawn on the price chart, with their rows in the main legend.
import type { IChartApi, ISeriesApi, UTCTimestamp } from "lightweight-charts";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { cvdLabel, cvdSeriesFor, type CvdLine, type CvdView } from "./cvd";
import { cvdLineMenu, mainCvds, removeCvdLine, type CvdHostView } from "./cvd_hosts";
import { legendRow } from "./main_legend";
import { cvdValueText } from "./pane_format";

export interface MainCvdHost extends CvdView, CvdHostView {
  readonly chart: IChartApi;
  readonly alive: boolean;
  color(name: string): string;
}

const roleTheme: Record<string, string> = { spot: "cvd-spot", perp: "cvd-perp", all: "cvd-all" };

export class MainCvd {
  private lines: Array<ISeriesApi<"Line">> = [];
  private build = 0;
  readonly rows = elem("div", { class: "cvdrows" });

  constructor(private host: MainCvdHost) {}

  private colorOf(line: CvdLine): string {
    return line.color || this.host.color(roleTheme[line.role] ?? "accent");
  }

  async rebuild(): Promise<void> {
    const host = this.host;
    const gen = ++this.build;
    const lines = mainCvds(host.tab);
    const values = lines.length && host.candles.length ? await cvdSeriesFor(host, lines, () => host.alive && gen === this.build) : null;
    if (!host.alive || gen !== this.build) return;
    for (const series of this.lines) host.chart.removeSeries(series);
    this.lines = [];
    this.rows.replaceChildren();
    if (!values) return;
    let own = 0;
    for (const line of lines) {
      const color = this.colorOf(line);
      const series = host.chart.addLineSeries({
        color, lineWidth: Math.max(1, Number(line.width) || 2) as 1, priceLineVisible: false,
        lastValueVisible: line.marker !== false && line.ownScale, crosshairMarkerVisible: false, title: cvdLabel(line.mask).toUpperCase(),
        priceFormat: { type: "volume" }, autoscaleInfoProvider: () => null, visible: line.visible !== false,
        priceScaleId: line.ownScale ? `cvdm${own}` : "right",
      });
      if (line.ownScale) host.chart.priceScale(`cvdm${own++}`).applyOptions({ visible: false, scaleMargins: { top: 0.5, bottom: 0.2 } });
      const list = values.get(line.id) ?? [];
      const data = host.candles.flatMap((c, i) => (Number.isNaN(list[i] ?? Number.NaN) ? [] : [{ time: c.time as UTCTimestamp, value: list[i] }]));
      series.setData(data);
      this.lines.push(series);
      this.rows.append(this.row(line, color, data[data.length - 1]?.value));
    }
  }

  private row(line: CvdLine, color: string, last: number | undefined): HTMLElement {
    const host = this.host;
    const off = line.visible === false;
    return legendRow(cvdLabel(line.mask), color, elem("span", { class: "lval", text: cvdValueText(last) }), [
      { title: off ? "Show" : "Hide", icon: off ? "eyeoff" : "eye", fn: () => {
        line.visible = off;
        host.saveSoon();
        void this.rebuild();
      } },
      { title: "Settings", icon: "settings", fn: () => shellHooks.cvdSettings?.(host as never, line.id as never), hidden: !shellHooks.cvdSettings },
      { title: "More", icon: "more", fn: (event) => cvdLineMenu(host, line.id, event.clientX, event.clientY) },
      { title: "Remove", icon: "close", fn: () => removeCvdLine(host, line.id) },
    ], off);
  }

  dispose(): void {
    this.build++;
  }
}
