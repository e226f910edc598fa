// The pieces both tool pages are built of: the head, a chip, the progress block and cards for notes and errors.
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";

export function pageHead(iconName: string, title: string, line: string): HTMLElement {
  return elem(
    "div",
    { class: "tp-head" },
    elem("h2", { class: "tp-title" }, icon(iconName, 20), elem("span", { text: title })),
    elem("div", { class: "dim tp-line", text: line }),
  );
}

export function chip(label: string, on: boolean, onClick: () => void, title?: string): HTMLButtonElement {
  return elem("button", { class: on ? "tp-chip on" : "tp-chip", text: label, title: title ?? null, onClick });
}

export const toolButton = (iconName: string, label: string, onClick: () => void) =>
  elem("button", { class: "tp-btn", onClick }, icon(iconName, 14), elem("span", { text: label }));

export const errorCard = (text: string) => elem("div", { class: "tp-card tp-error down", text });

export const noteCard = (text: string) => elem("div", { class: "tp-card dim", text });

export class ProgressBlock {
  private text = elem("div", { class: "tp-progress-text" });
  private fill = elem("div", { class: "tp-fill" });
  readonly el = elem("div", { class: "tp-progress", hidden: true }, this.text, elem("div", { class: "tp-bar" }, this.fill));

  show(text: string, pct: number): void {
    this.el.hidden = false;
    this.text.textContent = text;
    this.fill.style.width = `${pct}%`;
  }

  hide(): void {
    this.el.hidden = true;
  }
}
