// Rejections arrive as plain texts (command errors, "connection lost") or as Error objects (time-outs).
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
