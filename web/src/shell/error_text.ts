// Rejections arrive as plain texts (command errors, "connection lost"), as Error objects (time-outs) or,
// from a page-side throw, as any value: the trader reads the message, never "Error: " or "[object Object]".
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
