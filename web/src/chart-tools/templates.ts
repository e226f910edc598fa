// Style templates per drawing type, kept in the UI state's `templates`: a template is a deep copy of a
// drawing's style fields and is applied only when asked for.
import type { Drawing } from "./drawing";

const styleFields = ["color", "width", "style", "opacity", "fontSize", "fill", "fib", "frvp"] as const;

export type Template = Partial<Pick<Drawing, (typeof styleFields)[number]>>;

export function templateOf(d: Drawing): Template {
  const out: Record<string, unknown> = {};
  for (const key of styleFields) if (d[key] !== undefined) out[key] = structuredClone(d[key]);
  return out as Template;
}

export function applyTemplate(d: Drawing, template: Template): void {
  for (const key of styleFields) {
    if (template[key] !== undefined) (d as unknown as Record<string, unknown>)[key] = structuredClone(template[key]);
  }
}

export function templatesOf(doc: Record<string, unknown>): Record<string, Template> {
  if (typeof doc.templates !== "object" || doc.templates === null || Array.isArray(doc.templates)) doc.templates = {};
  return doc.templates as Record<string, Template>;
}

export function saveTemplate(doc: Record<string, unknown>, d: Drawing): void {
  templatesOf(doc)[d.type] = templateOf(d);
}

// false when the type has no template, and the drawing is left as it was
export function applyDefault(doc: Record<string, unknown>, d: Drawing): boolean {
  const template = templatesOf(doc)[d.type];
  if (typeof template !== "object" || template === null) return false;
  applyTemplate(d, template);
  return true;
}
