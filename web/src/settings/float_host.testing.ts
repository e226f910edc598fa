// A stand-in for the workspace's floating windows: each opened window goes into the page with its size.
import { shellHooks, type FloatPanel } from "../shell/hooks";

export interface OpenedFloat {
  panel: FloatPanel;
  width?: number;
  height?: number;
  closed: boolean;
}

export function fakeFloats(): OpenedFloat[] {
  const opened: OpenedFloat[] = [];
  document.body.replaceChildren();
  shellHooks.openFloat = (panel, width, height) => {
    const entry: OpenedFloat = { panel, width, height, closed: false };
    opened.push(entry);
    document.body.append(panel.el);
    return () => {
      if (entry.closed) return;
      entry.closed = true;
      panel.el.remove();
      panel.onClose?.();
    };
  };
  return opened;
}

export const lastFloat = (opened: OpenedFloat[]) => opened[opened.length - 1];

export function tabNamed(el: ParentNode, label: string): HTMLElement {
  const tab = [...el.querySelectorAll<HTMLElement>(".dp-tab")].find((t) => t.textContent === label);
  if (!tab) throw new Error(`no section ${label}`);
  return tab;
}

export function buttonNamed(el: ParentNode, label: string): HTMLButtonElement {
  const button = [...el.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label);
  if (!button) throw new Error(`no button ${label}`);
  return button;
}

// the control of the form row or settings row with this label
export function controlOf<T extends Element = HTMLInputElement>(el: ParentNode, label: string): T {
  const row = [...el.querySelectorAll(".form-row, .dp-row")].find((r) => r.firstElementChild?.textContent === label);
  if (!row) throw new Error(`no row ${label}`);
  return row.lastElementChild as T;
}

export function typeInto(input: HTMLInputElement | HTMLSelectElement, value: string): void {
  input.value = value;
  input.dispatchEvent(new Event("change"));
}

export const shownText = (el: ParentNode) => [...el.querySelectorAll(".dp-sec .dp-note")].map((n) => n.textContent);
