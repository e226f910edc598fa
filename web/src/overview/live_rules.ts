// The live feed's thresholds dialog. The two money fields are shown in thousands and millions of USD.
import { errorText } from "../shell/error_text";
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import type { FeedHost } from "./feed_host";

const fields: Field[] = [
  { key: "price_1m_pct", label: "Price move in 1 min, % (0 = off)", type: "number", step: 0.5, min: 0 },
  { key: "price_5m_pct", label: "Price move in 5 min, %", type: "number", step: 0.5, min: 0 },
  { key: "vol_mult", label: "1-min volume vs average minute, ×", type: "number", step: 1, min: 0 },
  { key: "vol_min_usd", label: "… and at least, $K in that minute", type: "number", step: 50, min: 0 },
  { key: "funding_pct", label: "Funding at or beyond ±, % per interval", type: "number", step: 0.05, min: 0 },
  { key: "oi_5m_pct", label: "Open interest change in 5 min, %", type: "number", step: 0.5, min: 0 },
  { key: "ls_high", label: "Long/short ratio at or above", type: "number", step: 0.1, min: 0 },
  { key: "ls_low", label: "Long/short ratio at or below", type: "number", step: 0.05, min: 0 },
  { key: "sweep_top", label: "OI and long/short: top N coins by volume", type: "number", step: 10, min: 0, max: 250 },
  { key: "min_vol24_usd", label: "Ignore coins under $M 24h volume", type: "number", step: 1, min: 0 },
  { key: "cooldown_min", label: "Don't repeat a coin's event for, min", type: "number", step: 1, min: 0 },
  { key: "include_tradfi", label: "Include TradFi contracts", type: "bool" },
];

type Rules = Record<string, unknown>;

export function rulesToForm(rules: Rules): Rules {
  return { ...rules, vol_min_usd: Number(rules.vol_min_usd) / 1e3, min_vol24_usd: Number(rules.min_vol24_usd) / 1e6 };
}

const orZero = (value: number) => (Number.isFinite(value) ? value : 0);

export function formToRules(read: Rules, form: Rules): Rules {
  return {
    ...read,
    ...form,
    vol_min_usd: orZero(Number(form.vol_min_usd) * 1e3),
    min_vol24_usd: orZero(Number(form.min_vol24_usd) * 1e6),
    sweep_top: orZero(Math.round(Number(form.sweep_top))),
    include_tradfi: Boolean(form.include_tradfi),
  };
}

export async function openRulesDialog(host: FeedHost): Promise<void> {
  let read: Rules;
  try {
    read = await host.api.feedsRulesGet();
  } catch {
    return;
  }
  const form = rulesToForm(read);
  modal({
    title: "Live feed thresholds",
    width: 460,
    body: elem(
      "div",
      { class: "ow-dialog" },
      elem("p", {
        class: "dim",
        text: "These apply to every Live feed widget. Price, volume and funding are checked every second for all Binance futures; OI and long/short every 5 minutes for the most traded coins.",
      }),
      fieldForm(fields, form, () => {}),
    ),
    buttons: [
      { label: "Cancel" },
      {
        label: "Save",
        primary: true,
        onClick: () => void host.api.feedsRulesSet(formToRules(read, form)).catch((error: unknown) => window.alert(errorText(error))),
      },
    ],
  });
}
