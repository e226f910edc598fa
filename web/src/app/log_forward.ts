// Sends the page's errors, rejections and console warnings to the back end's log.
import type { Invoke } from "../transport/api";

function partText(part: unknown): string {
  if (part instanceof Error) return part.stack ?? String(part);
  if (typeof part === "string") return part;
  try {
    return JSON.stringify(part) ?? String(part);
  } catch {
    return String(part);
  }
}

export function logMessage(parts: unknown[]): string {
  return parts.map(partText).join(" ");
}

export function createLogger(invoke: Invoke) {
  // A failing log_js is dropped: logging it again would loop.
  return (level: string, ...parts: unknown[]) => {
    invoke("log_js", { level, msg: logMessage(parts) }).catch(() => {});
  };
}

export function installLogForwarding(logToBackend: (level: string, ...parts: unknown[]) => void): void {
  window.addEventListener("error", (event) => logToBackend("error", event.message, `${event.filename}:${event.lineno}`));
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    logToBackend("rejection", reason instanceof Error ? (reason.stack ?? String(reason)) : String(reason));
  });
  for (const [method, level] of [["error", "console.error"], ["warn", "console.warn"]] as const) {
    const original = console[method].bind(console);
    console[method] = (...args: unknown[]) => {
      original(...args);
      logToBackend(level, ...args);
    };
  }
}
