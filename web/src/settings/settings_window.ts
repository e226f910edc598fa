// The tabbed settings window every chart setting uses: a column of sections, the form of the one shown and
// a row of buttons; changes apply at once, so the buttons only close it.
import "./settings.css";
import { elem } from "../shell/elem";
import { shellHooks } from "../shell/hooks";
import { icon } from "../shell/icons";

export interface SettingsSection {
  id: string;
  label: string;
  icon: string;
  render(container: HTMLElement): void;
}

export interface SettingsButton {
  label: string;
  primary?: boolean;
  // false keeps the window open
  onClick?: () => boolean | void;
}

export interface SettingsWindowOptions {
  title: string;
  key?: string;
  sections: ReadonlyArray<SettingsSection | null | undefined | false>;
  buttons?: SettingsButton[];
  extraFoot?: HTMLElement;
  width?: number;
  height?: number;
  onClose?: () => void;
}

export interface SettingsWindow {
  readonly el: HTMLElement;
  redraw(): void;
  close(): void;
}

// the last section shown in each window, for the life of the page
export const settingsMemory = new Map<string, string>();

interface Frame {
  title: string;
  sections: SettingsSection[];
  first: string;
  // the column shows even with one section
  alwaysNav: boolean;
  onShow?: (id: string) => void;
  buttons: SettingsButton[];
  extraFoot?: HTMLElement;
  width: number;
  height: number;
  onClose?: () => void;
}

function openFrame(frame: Frame): SettingsWindow {
  let current = frame.first;
  const nav = elem("div", { class: "dp-nav" });
  const form = elem("div", { class: "dp-form" });
  nav.hidden = frame.sections.length < 2 && !frame.alwaysNav;
  let closeFloat: () => void = () => {};
  const draw = () => {
    nav.replaceChildren(...frame.sections.map((section) => elem("button", {
      class: section.id === current ? "dp-tab on" : "dp-tab",
      "data-section": section.id,
      onClick: () => {
        current = section.id;
        frame.onShow?.(current);
        draw();
      },
    }, icon(section.icon, 15), elem("span", { text: section.label }))));
    const container = elem("div", { class: "dp-sec" });
    form.replaceChildren(container);
    frame.sections.find((s) => s.id === current)?.render(container);
  };
  const foot = elem("div", { class: "dp-foot" },
    frame.extraFoot ?? null,
    elem("span", { class: "sp" }),
    ...frame.buttons.map((button) => elem("button", {
      class: button.primary ? "dp-save" : "dp-close",
      text: button.label,
      onClick: () => {
        if (button.onClick?.() !== false) closeFloat();
      },
    })),
  );
  const el = elem("div", { class: "dp" }, elem("div", { class: "dp-body" }, nav, form), foot);
  draw();
  closeFloat = shellHooks.openFloat?.({ title: frame.title, icon: "settings", el, onClose: frame.onClose }, frame.width, frame.height) ?? closeFloat;
  return { el, redraw: draw, close: () => closeFloat() };
}

export function openSettingsWindow(options: SettingsWindowOptions): SettingsWindow {
  const sections = options.sections.filter((s): s is SettingsSection => Boolean(s));
  const key = options.key ?? options.title;
  const remembered = settingsMemory.get(key);
  const several = sections.length > 1;
  return openFrame({
    title: options.title,
    sections,
    first: sections.some((s) => s.id === remembered) ? remembered! : (sections[0]?.id ?? ""),
    alwaysNav: false,
    onShow: (id) => settingsMemory.set(key, id),
    buttons: options.buttons ?? [{ label: "Done", primary: true }],
    extraFoot: options.extraFoot,
    width: options.width ?? (several ? 600 : 460),
    height: options.height ?? 500,
    onClose: options.onClose,
  });
}

// The older form of the window: tabs always shown, the first first, and the fixed buttons.
export function openTabbedPanel(
  title: string,
  tabs: ReadonlyArray<readonly [string, string, string]>,
  render: (tabId: string, form: HTMLElement) => void,
  onClose?: () => void,
  extraFoot?: HTMLElement,
): SettingsWindow {
  return openFrame({
    title,
    sections: tabs.map(([id, label, iconName]) => ({ id, label, icon: iconName, render: (container) => render(id, container) })),
    first: tabs[0]?.[0] ?? "",
    alwaysNav: true,
    buttons: [{ label: "Close" }, { label: "Save settings", primary: true }],
    extraFoot,
    width: 580,
    height: 480,
    onClose,
  });
}

export function settingsNote(text: string): HTMLElement {
  return elem("div", { class: "dp-note", text });
}
