// Options shared by the main chart and every pane chart.
import { CrosshairMode, TrackingModeExitMode, type DeepPartial, type ChartOptions, type Time } from "lightweight-charts";
import { colorWithOpacity } from "../shell/color";
import type { TimeFormats } from "./time_formats";

export interface ChartLook {
  color: (name: string) => string;
  gridLines: boolean;
  subMinute: boolean;
  formats: TimeFormats;
}

const asSeconds = (time: Time) => (typeof time === "number" ? time : 0);

export function chartOptions(look: ChartLook): DeepPartial<ChartOptions> {
  const { color, formats } = look;
  const grid = look.gridLines ? colorWithOpacity(color("line"), 0.33) : "rgba(0, 0, 0, 0)";
  return {
    autoSize: false,
    layout: { background: { color: color("bg") }, textColor: color("dim"), fontSize: 11, attributionLogo: false },
    grid: { vertLines: { color: grid }, horzLines: { color: grid } },
    rightPriceScale: { borderColor: color("line"), minimumWidth: 0, scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: {
      borderColor: color("line"),
      timeVisible: true,
      secondsVisible: look.subMinute,
      rightOffset: 10,
      barSpacing: 8,
      minBarSpacing: 0.5,
      tickMarkFormatter: (time: Time, markType: number) => formats.tickMark(asSeconds(time), markType),
    },
    localization: { timeFormatter: (time: Time) => formats.crosshair(asSeconds(time)) },
    crosshair: {
      mode: CrosshairMode.Normal,
      vertLine: { visible: false, labelVisible: true, color: color("dim"), labelBackgroundColor: color("bg3") },
      horzLine: { color: color("dim"), labelBackgroundColor: color("bg3") },
    },
    handleScale: { axisPressedMouseMove: true },
    trackingMode: { exitMode: TrackingModeExitMode.OnNextTap },
  };
}
