// The on-chain watcher's settings dialog: status of each source, report thresholds, chains, optional API keys
// and the user's own address labels. The keys arrive masked; a mask sent back keeps the stored key.
import { errorText } from "../shell/error_text";
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import type { FeedHost } from "./feed_host";
import { onchainChains } from "./onchain_chains";
import { builtinNote, cfgToForm, formToCfg, labelsToText, parseLabels, statusLines, type OnchainCfg } from "./onchain_settings";

const fields: Field[] = [
  { key: "min_usd", label: "It is worth at least, $K", type: "number", step: 25, min: 0 },
  { key: "min_pct_mcap", label: "… and is at least this % of market cap", type: "number", step: 0.05, min: 0 },
  { key: "min_pct_vol", label: "… or at least this % of 24h volume", type: "number", step: 0.5, min: 0 },
  { key: "small_pct_mcap", label: "Small caps: or it is at least this % of market cap (0 = off) …", type: "number", step: 0.1, min: 0 },
  { key: "small_usd", label: "… and worth at least, $K", type: "number", step: 5, min: 0 },
  { key: "big_usd", label: "Always report transfers over, $M", type: "number", step: 1, min: 0 },
  { key: "show_internal", label: "Include shuffles inside one exchange (hot → hot, cold → cold)", type: "bool" },
];

const keysNote =
  "Without keys every EVM chain runs on free public servers. An Alchemy key unlocks Solana, runs Ethereum on Alchemy, and is the backup for the " +
  "other EVM chains (Alchemy's free plan searches only 10 blocks at a time, too few for the fast chains to run on it all day). For Solana a free " +
  "Helius key works too.";
const labelsPlaceholder = "0xabc…123 My whale\n5Q544f…e4j1 Exchange: some Solana deposit wallet";

const section = (title: string) => elem("div", { class: "oc-section", text: title });

function keyField(label: string, value: unknown): { row: HTMLElement; input: HTMLInputElement } {
  const input = elem("input", { type: "password", value: typeof value === "string" ? value : "" });
  return { row: elem("label", { class: "on-field" }, elem("span", { class: "dim", text: label }), input), input };
}

// An emptied number field keeps nothing in the form: it is read from its box and sent as 0.
function readNumbers(grid: HTMLElement, form: Record<string, unknown>): void {
  const inputs = grid.querySelectorAll("input");
  fields.forEach((field, index) => {
    if (field.type === "number") form[field.key] = inputs[index]?.value ?? "";
  });
}

export async function openOnchainSettings(host: FeedHost): Promise<void> {
  let cfg: OnchainCfg;
  try {
    cfg = ((await host.api.feedsOnchainGet()) ?? {}) as OnchainCfg;
  } catch {
    return;
  }
  const form = cfgToForm(cfg);
  const grid = fieldForm(fields, form, () => {});
  const chainBoxes = onchainChains.map((chain) => {
    const box = elem("input", { type: "checkbox", checked: Boolean(form[`ch_${chain.id}`]), onChange: () => (form[`ch_${chain.id}`] = box.checked) });
    return elem("label", { class: "on-check" }, box, elem("span", { text: chain.id === "sol" ? `${chain.name} (needs a key below)` : chain.name }));
  });
  const alchemy = keyField("Alchemy API key", cfg.alchemy_key);
  const helius = keyField("Helius API key (Solana only)", cfg.helius_key);
  const labels = elem("textarea", { class: "oc-labels", rows: 5, placeholder: labelsPlaceholder });
  labels.value = labelsToText(cfg.labels);
  const body = elem(
    "div",
    { class: "ow-dialog oc-dialog" },
    section("Status"),
    ...statusLines(cfg).map(({ name, ok, note }) =>
      elem("div", { class: "oc-status-line" }, elem("span", { class: ok ? "oc-dot ok" : "oc-dot", text: "●" }), elem("b", { text: name }), `: ${note}`),
    ),
    section("Report a transfer when"),
    grid,
    section("Chains"),
    elem("div", { class: "oc-chains" }, ...chainBoxes),
    section("Keys (optional)"),
    elem("p", { class: "dim", text: keysNote }),
    alchemy.row,
    helius.row,
    section("Your address labels"),
    elem("p", { class: "dim", text: builtinNote(cfg) }),
    labels,
  );
  modal({
    title: "Onchain alerts",
    width: 580,
    body,
    buttons: [
      { label: "Cancel" },
      {
        label: "Save",
        primary: true,
        onClick: () => {
          readNumbers(grid, form);
          const sent = formToCfg(form, { alchemy: alchemy.input.value, helius: helius.input.value }, parseLabels(labels.value));
          host.api.feedsOnchainSet(sent).catch((error: unknown) => window.alert(errorText(error)));
        },
      },
    ],
  });
}
