// The editor of one alert: symbol and kind, the kind's parameters, the mode, the cooldown and a note.
import { modal, toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { fieldForm, type Field } from "../shell/forms";
import { ALERT_KINDS, kindDefaults, kindOf, type AlertDef } from "./alert_kinds";
import { errorText } from "../shell/error_text";

export interface EditorDeps {
  save(alert: AlertDef): Promise<unknown>;
  // after a successful save
  saved(): void;
}

const width = 460;

// The parameters of the chosen kind: its defaults, over which the stored alert's own when it is of that kind.
export function paramsFor(record: AlertDef, stored: AlertDef | null): AlertDef["params"] {
  return { ...kindDefaults(record.kind), ...(stored && stored.kind === record.kind ? stored.params : {}) };
}

// `stored` is the alert being edited, null for a new one; the form edits a deep copy of `start`.
export function openAlertEditor(start: AlertDef, stored: AlertDef | null, deps: EditorDeps): () => void {
  const record = structuredClone(start);
  const body = elem("div", { class: "al-editor" });
  const head: Field[] = [
    { key: "symbol", label: "Symbol", type: "text" },
    { key: "kind", label: "Type", type: "select", options: ALERT_KINDS.map(({ kind, label }) => ({ v: kind, l: label })) },
  ];
  const tail: Field[] = [
    { key: "once", label: "One-shot (else repeating)", type: "bool" },
    { key: "cooldown_s", label: "Cooldown (s)", type: "number", min: 0 },
    { key: "note", label: "Note", type: "text" },
  ];
  const render = () => {
    body.replaceChildren(
      fieldForm(head, record as unknown as Record<string, unknown>, () => {
        record.symbol = record.symbol.toUpperCase();
        record.params = paramsFor(record, stored);
        render();
      }),
      fieldForm(kindOf(record.kind)?.fields ?? [], record.params, () => {}),
      fieldForm(tail, record as unknown as Record<string, unknown>, () => {}),
    );
  };
  render();
  const save = async () => {
    record.symbol = record.symbol.toUpperCase();
    try {
      await deps.save(record);
    } catch (error) {
      toast(`Could not save alert: ${errorText(error)}`);
      return;
    }
    toast("Alert saved");
    deps.saved();
  };
  return modal({
    title: stored ? "Edit alert" : "New alert",
    body,
    width,
    buttons: [{ label: "Cancel" }, { label: "Save", primary: true, onClick: () => void save() }],
  });
}
