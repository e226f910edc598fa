// The tag of each price alert line on the chart's right price axis, which the overlay canvas does not cover:
// the chart library draws it there as a label of a primitive attached to the main series.
import type { ISeriesPrimitive, ISeriesPrimitiveAxisView, SeriesAttachedParameter, Time } from "lightweight-charts";
import { colorAlpha } from "../shell/color";
import { disabledAlpha, type PriceLine } from "./alert_lines";

export interface AlertTag {
  price: number;
  text: string;
  textColor: string;
  backColor: string;
}

const tagText = "#131722";

export function alertTags(lines: readonly PriceLine[], price: (value: number) => string): AlertTag[] {
  return lines.map(({ alert, price: at, up, colour }) => {
    const alpha = alert.enabled ? 1 : disabledAlpha;
    return { price: at, text: `${up ? "▲" : "▼"} ${price(at)}`, textColor: colorAlpha(tagText, alpha), backColor: colorAlpha(colour, alpha) };
  });
}

export class AlertTags implements ISeriesPrimitive<Time> {
  private views: ISeriesPrimitiveAxisView[] = [];
  private key = "[]";
  private host: SeriesAttachedParameter<Time> | null = null;

  attached(host: SeriesAttachedParameter<Time>): void {
    this.host = host;
  }

  detached(): void {
    this.host = null;
  }

  // Called on every paint of the lines; the chart repaints its axis only when a tag changed.
  show(tags: readonly AlertTag[]): void {
    const key = JSON.stringify(tags);
    if (key === this.key) return;
    this.key = key;
    this.views = tags.map((tag) => ({
      coordinate: () => this.host?.series.priceToCoordinate(tag.price) ?? Number.NaN,
      visible: () => this.host?.series.priceToCoordinate(tag.price) != null,
      text: () => tag.text,
      textColor: () => tag.textColor,
      backColor: () => tag.backColor,
    }));
    this.host?.requestUpdate();
  }

  priceAxisViews(): readonly ISeriesPrimitiveAxisView[] {
    return this.views;
  }
}
