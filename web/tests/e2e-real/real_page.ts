// A fresh data folder, the fake exchanges, the real program on them and its page in headless Chromium:
// the start every test file against the real program shares, opened before the file's tests and stopped
// after them. The folder stays under test-results for a failure's reader.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../e2e/browser";
import { candlesComplete } from "../e2e/chart_probe";
import { FakeExchanges, type Script } from "./fake_exchanges";
import { startKestrune, type Run } from "./kestrune";
import { recordSockets, waitForLink } from "./page_socket";
import { logDir } from "./program";

// Each wait is bounded; together they stay well inside the test's limit.
export const soon = { timeout: 45_000, interval: 250 };

export interface RealPage {
  dir: string;
  dataDir: string; // the program's data folder: `dir` unless the test made one of its own
  downloads: string | undefined; // the program's Downloads folder, when the test asked for one of its own

  fakes: FakeExchanges | undefined;
  // A test that restarts the program puts the new run here, so that it is the one stopped at the end.
  run: Run | undefined;
  browser: Browser;
  page: Page;
  pageErrors: string[]; // the page's uncaught errors
}

// The fakes' connect-to map, "host:port" to "ip:port", for a test to send some hosts elsewhere.
export type Routes = Record<string, string>;

// The fakes' overrides file with the routes rewritten, written beside it; its path.
function rerouted(file: string, reroute: (routes: Routes) => void): string {
  const overrides = JSON.parse(readFileSync(file, "utf8")) as { connect_to: Routes };
  reroute(overrides.connect_to);
  const written = file.replace(/\.json$/, ".rerouted.json");
  writeFileSync(written, JSON.stringify(overrides));
  return written;
}

// `name` names the folder under test-results; `initScripts` run before the page's own, after the socket
// recorder; `dataFolder`, given that folder, makes the program's data folder (a disk of its own) and gives it;
// `reroute` rewrites the fakes' routes before the program starts; `downloads` gives the program a Downloads
// folder of the test's own, `downloads` under that folder.
export function useRealPage(
  name: string,
  script: Script,
  initScripts: Array<() => void> = [],
  { dataFolder, reroute, downloads }: { dataFolder?: (dir: string) => string; reroute?: (routes: Routes) => void; downloads?: boolean } = {},
): RealPage {
  const dir = join(logDir, name);
  const real: Partial<RealPage> & Pick<RealPage, "dir" | "dataDir" | "downloads" | "pageErrors"> = {
    dir,
    dataDir: dir,
    downloads: downloads ? join(dir, "downloads") : undefined,
    pageErrors: [],
  };
  beforeAll(async () => {
    rmSync(real.dir, { recursive: true, force: true });
    mkdirSync(real.dir, { recursive: true });
    if (dataFolder) real.dataDir = dataFolder(real.dir);
    if (real.downloads) mkdirSync(real.downloads);
    real.fakes = await FakeExchanges.start(real.dir, script);
    const netOverrides = reroute ? rerouted(real.fakes.netOverrides, reroute) : real.fakes.netOverrides;
    real.run = await startKestrune({ dataDir: real.dataDir, netOverrides, downloadsDir: real.downloads });
    real.browser = await launchChromium();
    const page = (real.page = await real.browser.newPage({ viewport: { width: 1600, height: 900 } }));
    page.on("pageerror", (error) => real.pageErrors.push(error.message));
    await page.addInitScript(recordSockets);
    for (const init of initScripts) await page.addInitScript(init);
    // The first start opens the default workspace, one BTCUSDT chart: opening it adds the symbol. A test
    // starts once that chart's view is the one that stays.
    await page.goto(real.run.link);
    await waitForLink(page, soon.timeout);
    await candlesComplete(page, soon.timeout);
  });
  afterAll(async () => {
    await real.browser?.close();
    await real.run?.child.stop();
    await real.fakes?.child.stop();
  });
  // The hook above fills in the browser and the page before any test of the file runs.
  return real as RealPage;
}
