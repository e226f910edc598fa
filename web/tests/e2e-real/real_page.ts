// A fresh data folder, the fake exchanges, the real program on them and its page in headless Chromium:
// the start every test file against the real program shares. The folder stays for a failure's reader.
import { mkdirSync, rmSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../e2e/browser";
import { FakeExchanges, type Script } from "./fake_exchanges";
import { startKestrune, type Run } from "./kestrune";
import { recordSockets, waitForLink } from "./page_socket";

export interface RealPage {
  fakes: FakeExchanges;
  run: Run;
  browser: Browser;
  page: Page;
}

// `pageErrors` collects the page's uncaught errors; `initScripts` run before the page's own, after the
// socket recorder.
export async function openRealPage(dir: string, script: Script, pageErrors: string[], linkLimitMs: number, initScripts: Array<() => void> = []): Promise<RealPage> {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const fakes = await FakeExchanges.start(dir, script);
  const run = await startKestrune({ dataDir: dir, netOverrides: fakes.netOverrides });
  const browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.addInitScript(recordSockets);
  for (const init of initScripts) await page.addInitScript(init);
  // The first start opens the default workspace, one BTCUSDT chart: opening it adds the symbol.
  await page.goto(run.link);
  await waitForLink(page, linkLimitMs);
  return { fakes, run, browser, page };
}
