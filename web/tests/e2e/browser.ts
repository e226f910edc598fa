// Headless Chromium for the browser tests: Debian's own build, driven by playwright-core (which never
// downloads a browser of its own).
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";

export const webDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const distDir = join(webDir, "dist");
const artifactDir = join(webDir, "test-results", "e2e");

export function chromiumPath(): string {
  const candidates = [process.env.KESTRUNE_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"];
  const found = candidates.find((path): path is string => Boolean(path) && existsSync(path as string));
  if (!found) throw new Error("no Chromium found: install Debian's chromium (scripts/setup does) or set KESTRUNE_CHROMIUM");
  return found;
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Root in CI has no user namespaces for the sandbox; the pages are our own.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

// Saves a screenshot of the page's current state as a test artifact and returns its path.
export async function snapshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifactDir, { recursive: true });
  const path = join(artifactDir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}
