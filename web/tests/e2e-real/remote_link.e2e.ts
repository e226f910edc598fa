// The page against the real program's remote server: `kestrune --headless` on a temporary data folder, the
// printed link opened in headless Chromium, commands over the page's own link, and the link across a
// restart of the program on the same folder and port.
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, snapshot } from "../e2e/browser";
import { exitLimitMs, startKestrune, type Run } from "./kestrune";
import { command, linkUp, recordSockets, value } from "./page_socket";
import { logDir } from "./program";

const eventually = { timeout: 30_000, interval: 100 };

let browser: Browser;
let page: Page;
let run: Run | undefined;
// Under test-results, with the program's logs, for a failure's reader.
const dataDir = join(logDir, "remote_link");
const pageErrors: string[] = [];

beforeAll(async () => {
  rmSync(dataDir, { recursive: true, force: true });
  mkdirSync(dataDir, { recursive: true });
  browser = await launchChromium();
  run = await startKestrune({ dataDir });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.addInitScript(recordSockets);
  await page.goto(run.link);
});

afterAll(async () => {
  await browser?.close();
  await run?.child.stop();
});

describe("remote link to the real program", () => {
  it("logs in with the code of the printed link and answers ping", async () => {
    await expect.poll(() => linkUp(page), eventually).toBe(true);
    expect(page.url()).not.toContain("#t=");
    expect(await value(page, "ping")).toBe("pong");
    expect(await command(page, "Ping")).toEqual({ ok: false, error: "unknown command 'Ping'" });
    await snapshot(page, "real-start");
    expect(pageErrors).toEqual([]);
  });

  // The queue often holds an earlier save of the document before the rename's: both go out back to back, and
  // the rename's must be the one that stays.
  it("sends what the page queued while the program was down once it is back on the same port", async () => {
    const first = run!;
    await expect.poll(() => linkUp(page), eventually).toBe(true);
    const stopped = await first.child.stopTimed();
    expect(stopped.ended, first.child.logTail()).toBe(0);
    expect(stopped.ms).toBeLessThan(exitLimitMs);
    await expect.poll(() => page.locator("#linkbar").isVisible(), eventually).toBe(true);

    // A rename while offline saves the document through a queued kv_set; the link bar lies over the tab bar.
    await page.locator("#tabbar .tab").first().dispatchEvent("dblclick");
    const box = page.locator("#tabbar .tab input");
    await box.fill("Queued while down");
    await box.press("Enter");
    await snapshot(page, "real-offline");

    run = await startKestrune({ dataDir, port: first.port });
    expect(run.port).toBe(first.port);
    await expect.poll(() => linkUp(page), eventually).toBe(true);
    await expect.poll(() => page.locator("#linkbar").isVisible(), eventually).toBe(false);
    const saved = async () => {
      const text = await value<string | null>(page, "kv_get", { key: "ui:state:remote" });
      return (JSON.parse(text ?? "{}") as { tabs?: Array<{ name?: string }> }).tabs?.[0]?.name;
    };
    await expect.poll(saved, eventually).toBe("Queued while down");
    expect(await value(page, "ping")).toBe("pong");
    expect(pageErrors).toEqual([]);
  });
});
