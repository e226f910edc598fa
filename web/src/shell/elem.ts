// The element builder every view is made with. Text always enters the page as text nodes or
// textContent: there is deliberately no way to hand it markup.

export type Attrs = Record<string, unknown>;
export type Child = Node | string | number | null | undefined | false;

const quietInputAttrs = { autocomplete: "off", autocorrect: "off", autocapitalize: "off", spellcheck: "false" };

export function elem<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs?: Attrs | null,
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (tag === "input" || tag === "textarea") {
    for (const [key, value] of Object.entries(quietInputAttrs)) el.setAttribute(key, value);
  }
  for (const [key, value] of Object.entries(attrs ?? {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key === "class") el.className = String(value);
    else if (key === "style" && typeof value === "object") Object.assign(el.style, value);
    else if (key.startsWith("on") && typeof value === "function") {
      el.addEventListener(key.slice(2).toLowerCase(), value as EventListener);
    } else if (key === "value") (el as unknown as { value: string }).value = String(value);
    else if (key === "checked") (el as unknown as { checked: boolean }).checked = Boolean(value);
    else if (key === "text") el.textContent = String(value);
    else el.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    el.append(typeof child === "number" ? String(child) : child);
  }
  return el;
}

const svgNs = "http://www.w3.org/2000/svg";

export function svgElem(tag: string, attrs: Record<string, string | number>, ...children: Node[]): SVGElement {
  const el = document.createElementNS(svgNs, tag);
  for (const [key, value] of Object.entries(attrs)) el.setAttribute(key, String(value));
  el.append(...children);
  return el;
}
