// CVD lines drawn on the price chart, with their rows in the main legend.
import type { ISeriesApi, UTCTimestamp } from "lightweight-charts";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { cvdLabel, cvdSeriesFor, type CvdLine } from "./cvd";
import { cvdLineMenu, mainCvds, removeCvdLine } from "./cvd_hosts";
import { legendRow } from "./main_legend";
import { rebuildSchedule } from "./pane_live";
import { cvdValueText } from "./pane_format";
import { layerOrder, type ChartLayer, type ChartSurface, type LayerContext, type LiveFlow } from "./surface";

const roleTheme: Record<string, string> = { spot: "cvd-spot", perp: "cvd-perp", all: "cvd-all" };
// live trades redraw the lines once the chart is quiet this long
const quietMs = 1200;

export class MainCvd implements ChartLayer {
  readonly order = layerOrder.series;
  private lines: Array<ISeriesApi<"Line">> = [];
  private generation = 0;
  readonly rows = elem("div", { class: "cvdrows" });
  private readonly soon: () => void;

  constructor(
    private host: ChartSurface,
    private context: LayerContext,
  ) {
    this.soon = rebuildSchedule(quietMs, (fn) => host.whenIdle(fn), () => {
      if (host.alive) void this.build();
    });
  }

  // without lines there is nothing to build: removing the last one cleared them
  rebuild(): void {
    if (mainCvds(this.host.tab).length > 0) void this.build();
  }

  onFlow({ payload }: LiveFlow): void {
    if ((payload.n ?? 0) > 0 && mainCvds(this.host.tab).length > 0) this.soon();
  }

  private colorOf(line: CvdLine): string {
    return line.color || this.host.color(roleTheme[line.role] ?? "accent");
  }

  async build(): Promise<void> {
    const host = this.host;
    const { chart, panes } = this.context;
    const gen = ++this.generation;
    const lines = mainCvds(host.tab);
    const values = lines.length && host.candles.length ? await cvdSeriesFor(panes, lines, () => host.alive && gen === this.generation) : null;
    if (!host.alive || gen !== this.generation) return;
    for (const series of this.lines) chart.removeSeries(series);
    this.lines = [];
    this.rows.replaceChildren();
    if (!values) return;
    let own = 0;
    for (const line of lines) {
      const color = this.colorOf(line);
      const series = chart.addLineSeries({
        color, lineWidth: Math.max(1, Number(line.width) || 2) as 1, priceLineVisible: false,
        lastValueVisible: line.marker !== false && line.ownScale, crosshairMarkerVisible: false, title: cvdLabel(line.role, line.mask).toUpperCase(),
        priceFormat: { type: "volume" }, autoscaleInfoProvider: () => null, visible: line.visible !== false,
        priceScaleId: line.ownScale ? `cvdm${own}` : "right",
      });
      if (line.ownScale) chart.priceScale(`cvdm${own++}`).applyOptions({ visible: false, scaleMargins: { top: 0.5, bottom: 0.2 } });
      const list = values.get(line.id) ?? [];
      const data = host.candles.flatMap((c, i) => (Number.isNaN(list[i] ?? Number.NaN) ? [] : [{ time: c.time as UTCTimestamp, value: list[i] }]));
      series.setData(data);
      this.lines.push(series);
      this.rows.append(this.row(line, color, data[data.length - 1]?.value));
    }
  }

  private row(line: CvdLine, color: string, last: number | undefined): HTMLElement {
    const host = this.host;
    const panes = this.context.panes;
    const off = line.visible === false;
    return legendRow(cvdLabel(line.role, line.mask), color, elem("span", { class: "lval", text: cvdValueText(last) }), [
      { title: off ? "Show" : "Hide", icon: off ? "eyeoff" : "eye", fn: () => {
        line.visible = off;
        host.saveSoon();
        void this.build();
      } },
      { title: "Settings", icon: "settings", fn: () => shellHooks.cvdSettings?.(panes, line.id), hidden: !shellHooks.cvdSettings },
      { title: "More", icon: "more", fn: (event) => cvdLineMenu(panes, line.id, event.clientX, event.clientY) },
      { title: "Remove", icon: "close", fn: () => removeCvdLine(panes, line.id) },
    ], off);
  }

  dispose(): void {
    this.generation++;
  }
}
