// Floating boxes: toasts, dialogs, popovers and context menus.
import { elem } from "./elem";
import { icon } from "./icons";

const edgeMargin = 8;
const submenuCloseDelayMs = 350;

function rootOf(id: string): HTMLElement {
  return document.getElementById(id) ?? document.body;
}

export function toast(text: string, durationMs = 5000): void {
  const box = elem("div", { class: "toast", text });
  rootOf("toast-root").append(box);
  setTimeout(() => box.remove(), durationMs);
}

export interface ModalButton {
  label: string;
  primary?: boolean;
  onClick?: () => boolean | void;
}

export interface ModalOptions {
  title: string;
  body: Node;
  buttons?: ModalButton[];
  width?: number;
  // Classes of a dialog laid out apart, on its box and its backdrop.
  boxClass?: string;
  backdropClass?: string;
  // what Escape does when the dialog asks a question; by default it closes
  escape?: () => void;
}

// Escape closes the box opened last, so a dialog opened over another closes first. One listener for the
// stack, capturing, so that the chart's own Escape (drawing tools) does not see it.
const escapeStack: Array<() => void> = [];

function onEscape(event: KeyboardEvent): void {
  const top = escapeStack.at(-1);
  if (event.key !== "Escape" || !top) return;
  event.stopPropagation();
  event.preventDefault();
  top();
}

function closeOnEscape(close: () => void): () => void {
  if (escapeStack.length === 0) document.addEventListener("keydown", onEscape, true);
  escapeStack.push(close);
  return () => {
    const at = escapeStack.indexOf(close);
    if (at >= 0) escapeStack.splice(at, 1);
    if (escapeStack.length === 0) document.removeEventListener("keydown", onEscape, true);
  };
}

export function modal({ title, body, buttons = [{ label: "Close" }], width, boxClass, backdropClass, escape }: ModalOptions): () => void {
  const close = () => {
    unlisten();
    backdrop.remove();
  };
  const footer = elem(
    "div",
    { class: "modal-foot" },
    ...buttons.map((button) =>
      elem("button", {
        class: button.primary ? "active" : null,
        text: button.label,
        onClick: () => {
          if (button.onClick?.() !== false) close();
        },
      }),
    ),
  );
  const box = elem(
    "div",
    { class: boxClass ? `modal ${boxClass}` : "modal", style: width ? { width: `${width}px`, maxWidth: "92vw" } : null },
    elem(
      "div",
      { class: "modal-head" },
      elem("span", { text: title }),
      elem("span", { class: "sp" }),
      elem("button", { title: "Close", onClick: close }, icon("close", 14)),
    ),
    body,
    footer,
  );
  const backdrop = elem("div", {
    class: backdropClass ? `backdrop ${backdropClass}` : "backdrop",
    onMousedown: (event: MouseEvent) => {
      if (event.target === backdrop) close();
    },
  }, box);
  rootOf("modal-root").append(backdrop);
  const unlisten = closeOnEscape(escape ?? close);
  return close;
}

export function confirmDialog(text: string, okLabel = "OK"): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false;
    const finish = (answer: boolean) => {
      if (settled) return;
      settled = true;
      document.removeEventListener("keydown", onKey, true);
      closeModal();
      resolve(answer);
    };
    // every other key stays with the question
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") return;
      event.stopPropagation();
      if (event.key === "Enter") {
        event.preventDefault();
        finish(true);
      }
    };
    const closeModal = modal({
      title: "Confirm",
      body: elem("p", { text }),
      width: 420,
      buttons: [
        { label: "Cancel", onClick: () => finish(false) },
        { label: okLabel, primary: true, onClick: () => finish(true) },
      ],
      escape: () => finish(false),
    });
    const backdrop = rootOf("modal-root").lastElementChild;
    backdrop?.addEventListener("mousedown", (event) => {
      if (event.target === backdrop) finish(false);
    });
    (backdrop?.querySelector("button.active") as HTMLButtonElement | null)?.focus();
    document.addEventListener("keydown", onKey, true);
  });
}

// Appends hidden, measures, then clamps into the window with a margin on every side.
function placeBox(box: HTMLElement, x: number, y: number): void {
  box.style.visibility = "hidden";
  box.style.position = "fixed";
  document.body.append(box);
  const { width, height } = box.getBoundingClientRect();
  box.style.left = `${Math.max(edgeMargin, Math.min(x, window.innerWidth - width - edgeMargin))}px`;
  box.style.top = `${Math.max(edgeMargin, Math.min(y, window.innerHeight - height - edgeMargin))}px`;
  box.style.visibility = "";
}

// Armed on the next turn so the press that opened the box does not close it; capture so nothing swallows it.
function closeOnOutsidePress(inside: () => HTMLElement[], close: () => void): () => void {
  const onPress = (event: Event) => {
    if (!inside().some((box) => box.contains(event.target as Node))) close();
  };
  const timer = setTimeout(() => document.addEventListener("pointerdown", onPress, true), 0);
  return () => {
    clearTimeout(timer);
    document.removeEventListener("pointerdown", onPress, true);
  };
}

export function popover(point: { x: number; y: number }, content: Node): () => void {
  const box = elem("div", { class: "popover" }, content);
  placeBox(box, point.x, point.y);
  const close = () => {
    disarm();
    unlisten();
    box.remove();
  };
  const disarm = closeOnOutsidePress(() => [box], close);
  const unlisten = closeOnEscape(close);
  return close;
}

export interface MenuItem {
  label: string;
  // the name of a line icon shown before the label
  icon?: string;
  fn?: () => void;
  sub?: MenuItem[];
}

function closeAllMenus(): void {
  for (const menu of document.querySelectorAll(".menu.mroot, .menu.msub")) menu.remove();
}

export function contextMenu(x: number, y: number, items: MenuItem[]): () => void {
  let submenu: HTMLElement | undefined;
  let closeTimer: ReturnType<typeof setTimeout> | undefined;
  const closeSub = () => {
    submenu?.remove();
    submenu = undefined;
  };
  const openSub = (row: HTMLElement, sub: MenuItem[]) => {
    clearTimeout(closeTimer);
    closeSub();
    const box = elem("div", { class: "menu msub", onMouseenter: () => clearTimeout(closeTimer) }, ...sub.map(itemRow));
    submenu = box;
    placeBox(box, root.getBoundingClientRect().right - 2, row.getBoundingClientRect().top - 4);
  };
  function itemRow(item: MenuItem): HTMLElement {
    if (item.sub) {
      const sub = item.sub;
      const row: HTMLElement = elem(
        "div",
        { class: "mitem", onMouseenter: () => openSub(row, sub), onClick: () => openSub(row, sub) },
        elem("span", { text: item.label }),
        elem("span", { class: "sp" }),
        "▸",
      );
      return row;
    }
    return elem("div", {
      class: "mitem",
      text: item.icon ? null : item.label,
      onMouseenter: () => {
        clearTimeout(closeTimer);
        if (submenu) closeTimer = setTimeout(closeSub, submenuCloseDelayMs);
      },
      onClick: () => {
        closeAllMenus();
        close();
        item.fn?.();
      },
    }, ...(item.icon ? [icon(item.icon, 14), elem("span", { text: item.label })] : []));
  }
  const root = elem("div", { class: "menu mroot" }, ...items.map(itemRow));
  placeBox(root, x, y);
  const close = () => {
    disarm();
    clearTimeout(closeTimer);
    closeSub();
    root.remove();
  };
  const disarm = closeOnOutsidePress(() => (submenu ? [root, submenu] : [root]), close);
  return close;
}
