// The back end's pushed events the page takes: one row each, with the reader of its payload and the parts
// it reaches. The page listens once per row; a new event is a new row.
import { readCandlesFilled, readReplayed, type ChartTab } from "../chart/chart_tab";
import { readFlow, type FlowPayload } from "../chart/flow";
import type { StatusLine } from "./status_line";
import { readUpdateProgress, type UpdateOffer } from "./update_offer";

export interface EventParts {
  chart: ChartTab;
  status: StatusLine;
  // the flow of the shown chart's own view, for the tape
  trades(flow: FlowPayload): void;
  update: Pick<UpdateOffer, "progress">;
}

interface PushedEvent {
  name: string;
  take(parts: EventParts, raw: unknown): void;
}

const eventRow = <Payload>(name: string, read: (raw: unknown) => Payload, reach: (parts: EventParts, payload: Payload) => void): PushedEvent =>
  ({ name, take: (parts, raw) => reach(parts, read(raw)) });

export const pushedEvents: readonly PushedEvent[] = [
  // the status line reads the snapshot; the watchlist reads more of it
  eventRow("health", (raw) => raw, (parts, raw) => parts.status.take(raw)),
  // Every page gets one event per view the hub serves: the tape, like the chart's volume, takes only its
  // own view's, or a symbol shown twice would list each trade twice.
  eventRow("flow", readFlow, (parts, flow) => {
    parts.chart.onFlow(flow);
    if (flow && parts.chart.countsTrades(flow)) parts.trades(flow);
  }),
  eventRow("candles-filled", readCandlesFilled, (parts, filled) => parts.chart.onCandlesFilled(filled)),
  eventRow("replayed", readReplayed, (parts, replayed) => parts.chart.onReplayed(replayed)),
  // the desktop window's update download, for the box of an update under way
  eventRow("update-progress", readUpdateProgress, (parts, progress) => parts.update.progress(progress)),
];

export function listenToPushedEvents(listen: (event: string, handler: (raw: unknown) => void) => unknown, parts: EventParts): void {
  for (const event of pushedEvents) listen(event.name, (raw) => event.take(parts, raw));
}
