// The trainer page's one fixed layout. Every control carries its element key (`data-key`), by which the page,
// the ticket and the parts plugged into them find it.
import { elem, type Attrs, type Child } from "../shell/elem";

export class Keyed {
  private byKey = new Map<string, HTMLElement>();

  make<K extends keyof HTMLElementTagNameMap>(tag: K, key: string, attrs?: Attrs | null, ...children: Child[]): HTMLElementTagNameMap[K] {
    const el = elem(tag, { ...attrs, "data-key": key }, ...children);
    this.byKey.set(key, el);
    return el;
  }

  get(key: string): HTMLElement {
    const el = this.byKey.get(key);
    if (!el) throw new Error(`no element keyed ${key}`);
    return el;
  }

  input(key: string): HTMLInputElement {
    return this.get(key) as HTMLInputElement;
  }

  button(key: string): HTMLButtonElement {
    return this.get(key) as HTMLButtonElement;
  }

  select(key: string): HTMLSelectElement {
    return this.get(key) as HTMLSelectElement;
  }
}

const check = (keys: Keyed, key: string, label: string, attrs: Attrs = {}) =>
  elem("label", { class: "bt-check", title: attrs.title }, keys.make("input", key, { type: "checkbox", ...attrs, title: null }), label);

const speeds: ReadonlyArray<[number, string]> = [[1000, "1x"], [500, "2x"], [250, "4x"], [100, "10x"], [40, "25x"]];
export const defaultSpeedMs = 250;

function header(keys: Keyed): HTMLElement {
  const k = keys.make.bind(keys);
  const rowOne = elem("div", { class: "bt-row" },
    k("div", "modeTabs", { class: "bt-tabs" },
      elem("button", { class: "bt-tab on", "data-mode": "majors", text: "Majors" }),
      elem("button", { class: "bt-tab", "data-mode": "shitcoins", text: "Shitcoins" })),
    elem("div", { class: "bt-group" },
      k("select", "coin"),
      k("input", "coinManual", { type: "text", placeholder: "ticker", size: 7 }),
      k("input", "start", { type: "datetime-local", step: 60, title: "Start time (UTC)" }),
      k("button", "startBtn", { class: "primary", text: "Start" }),
      k("button", "randomBtn", { text: "Random", title: "Random coin and start time" }),
      check(keys, "blindChk", " Blind", { title: "Hide ticker and dates, rescale prices" }),
      check(keys, "fromPack", " From pack", { title: "Random draws an unused downloaded case: no waiting for downloads" }),
      k("span", "packLeft", { class: "dim" })),
    elem("div", { class: "bt-right" },
      k("span", "offPill", { class: "bt-pill warn", text: "OFFLINE", title: "Offline mode: nothing is downloaded", hidden: true }),
      k("span", "recPill", { class: "bt-pill", text: "REC", hidden: true }),
      k("button", "packBtn", { text: "Pack", title: "Download random cases to play offline" }),
      k("button", "statsBtn", { text: "Stats" }),
      k("button", "settingsBtn", { text: "Settings" })));
  const speed = k("select", "speed", { title: "Playback speed" },
    ...speeds.map(([ms, label]) => elem("option", { value: ms, text: label, selected: ms === defaultSpeedMs })));
  const rowTwo = elem("div", { class: "bt-row" },
    k("div", "tfs", { class: "bt-tabs" }),
    k("button", "step1", { text: "Step", title: "Step 1 bar (right arrow)", disabled: true }),
    k("input", "stepN", { type: "number", min: 1, value: 5, title: "Bars for Step N", class: "bt-num" }),
    k("button", "stepNBtn", { text: "Step N", disabled: true }),
    k("button", "play", { text: "Play", title: "Play / pause (space)", disabled: true }),
    speed,
    elem("div", { class: "bt-right" }, k("span", "coinInfo", { class: "bt-pill" }), k("span", "cursorLabel", { class: "bt-cursor" })));
  const opts = k("div", "optsBar", { class: "bt-row bt-opts", hidden: true },
    elem("span", { text: "Min 24h futures volume $ " }),
    k("input", "minVol", { type: "number", step: 500000, value: 5000000, class: "bt-num wide" }),
    elem("span", { class: "dim", text: "Random only picks times with data for:" }),
    check(keys, "reqLs", " L/S ratios", { checked: true }),
    check(keys, "reqOi", " Open interest", { checked: true }),
    check(keys, "reqTaker", " Taker flow"),
    check(keys, "reqMcap", " Market cap"),
    k("span", "optsHint", { class: "dim", text: "≈ last 28 days (Binance history limit)" }));
  return elem("div", { class: "bt-head" }, rowOne, rowTwo, opts);
}

function body(keys: Keyed): HTMLElement {
  const k = keys.make.bind(keys);
  const empty = k("div", "empty", { class: "bt-empty" },
    elem("b", { text: "No session" }), elem("div", { text: "Pick a coin and a start time and press Start, or press Random." }));
  const chartCol = elem("div", { class: "bt-chartcol" }, k("div", "chart", { class: "bt-chart" }, empty), k("div", "minis", { class: "bt-minis", hidden: true }));
  return elem("div", { class: "bt-body" }, chartCol, k("div", "panel", { class: "bt-panel", hidden: true }), k("div", "side", { class: "bt-side", hidden: true }));
}

// The whole page, its side column left empty for the ticket.
export function trainerLayout(keys: Keyed): HTMLElement {
  const k = keys.make.bind(keys);
  const progress = k("div", "progress", { class: "bt-progress", hidden: true },
    elem("div", { class: "bt-progress-bar" }, k("div", "progressFill", { class: "bt-progress-fill" })),
    k("span", "progressText", { text: "Loading…" }),
    k("button", "cancelLoad", { text: "Cancel", title: "Abort whatever is loading" }));
  return elem("div", { class: "bt-page" },
    header(keys),
    k("div", "notice", { class: "bt-notice", hidden: true }),
    progress,
    body(keys),
    k("div", "statsView", { class: "bt-stats", hidden: true }),
    k("div", "tip", { class: "bt-tip", hidden: true }),
    k("div", "packModal", { class: "bt-modal", hidden: true }),
    k("div", "settings", { class: "bt-modal", hidden: true }));
}
