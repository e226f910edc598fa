// The Settings window's desktop-only blocks in Chromium with a scripted desktop bridge, for states the
// program cannot be made to produce at will: the data folder with legacy folders and both typed
// confirmations, phone access with its QR code, and a refused set_settings. The rest runs against the real
// program (tests/e2e-real/alerts.e2e.ts). Each state leaves a screenshot under test-results/e2e.
import { execFileSync } from "node:child_process";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { distDir, launchChromium, snapshot } from "./browser";
import { FakeBackend, type CommandBody } from "./fake_backend";

const accessUrl = "http://192.168.1.20:8787/#t=Qm9yZWFsLWNvZGU";
const remote = { enabled: true, port: 8787, tailscale_only: false, clients: 1, urls: [{ url: accessUrl, label: "Wi-Fi / LAN", kind: "Wi-Fi / LAN" }] };
const dataInfo = {
  current: { path: "/home/user/.local/share/kestrune", bytes: 52_400_000 },
  legacy: [{ path: "/home/user/.local/share/kestrune-old", bytes: 1_200_000 }],
};

let browser: Browser;
let backend: FakeBackend;
let page: Page;
const pageErrors: string[] = [];
// local storage's size at each command the bridge carried
const storageAt = new Map<string, number>();

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
afterEach(async () => {
  await page?.close();
  await backend?.close();
  expect(pageErrors.splice(0)).toEqual([]);
});

// The page in the desktop window: its commands go through the bridge to the scripted back end.
async function openDesktop(commands: Record<string, CommandBody>): Promise<void> {
  backend = await FakeBackend.start(distDir, {
    data_info: () => dataInfo, data_wipe_current: () => null, data_wipe_legacy: () => [dataInfo.legacy[0].path],
    remote_status: () => remote, ...commands,
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.exposeFunction("__bridgeInvoke", async (cmd: string, args: Record<string, unknown>, stored: number) => {
    storageAt.set(cmd, stored);
    return backend.call(cmd, args);
  });
  await page.addInitScript(() => {
    const call = (window as unknown as { __bridgeInvoke: (cmd: string, args: unknown, stored: number) => Promise<unknown> }).__bridgeInvoke;
    const bridge = { invoke: (cmd: string, args: unknown) => call(cmd, args, localStorage.length), listen: async () => () => {} };
    (window as unknown as { __KESTRUNE_BRIDGE__: typeof bridge }).__KESTRUNE_BRIDGE__ = bridge;
  });
  await page.goto(backend.origin);
  await page.locator(".tab.active").waitFor();
}

const openSection = async (label: string) => {
  await page.locator('#topbar button[title="Settings"]').click();
  await page.locator(".dp-tab", { hasText: label }).click();
};

describe("settings in the desktop window", () => {
  it("deletes the data folder behind the typed word, the page's storage emptied first", async () => {
    await openDesktop({});
    await page.evaluate(() => localStorage.setItem("ui:phone", "off"));
    await openSection("Data");
    await expect.poll(() => page.locator(".data-folder").textContent()).toContain("Legacy data found: /home/user/.local/share/kestrune-old (1.2 MB)");
    await snapshot(page, "settings-data-folder");
    await page.locator(".data-folder button", { hasText: "Clear all data…" }).click();
    const action = page.locator(".modal-foot button", { hasText: "Delete everything" });
    await page.keyboard.type("delete");
    expect(await action.isDisabled()).toBe(true);
    await page.locator(".typed-confirm input").fill("DELETE ");
    await snapshot(page, "settings-typed-confirm");
    await page.keyboard.press("Enter");
    await expect.poll(() => backend.callsOf("data_wipe_current").length).toBe(1);
    expect(storageAt.get("data_wipe_current")).toBe(0);

    await page.locator(".data-folder button", { hasText: "Remove legacy data…" }).click();
    await page.locator(".typed-confirm input").fill("DELETE");
    await page.locator(".modal-foot button", { hasText: "Delete legacy data" }).click();
    await expect.poll(() => page.locator(".toast").allTextContents()).toContain("Deleted 1 legacy folder");
    expect(backend.callsOf("data_info").length).toBe(2);
  });

  it("shows the access link as a QR code that reads back as the link", async () => {
    await openDesktop({});
    await openSection("Phone access");
    const qr = page.locator(".qr-box");
    await qr.waitFor();
    expect(await page.locator(".phone-access input[readonly]").inputValue()).toBe(accessUrl);
    await snapshot(page, "settings-phone-access");
    const shot = `${distDir}/../test-results/e2e/settings-qr.png`;
    await qr.screenshot({ path: shot });
    // Read back as a phone's camera would (Debian's zbar-tools, installed by ./scripts/setup).
    expect(execFileSync("zbarimg", ["--raw", "-q", shot], { encoding: "utf8" }).trim()).toBe(accessUrl);
  });

  it("keeps the window open with the reason when the back end refuses the settings", async () => {
    await openDesktop({ set_settings: () => { throw new Error("the settings file is read-only"); } });
    await openSection("General");
    await page.locator(".form-row", { hasText: "Session boundary" }).locator("input").fill("07:30");
    await page.locator(".dp-save", { hasText: "Save" }).click();
    await expect.poll(() => page.locator(".dp-foot .down").textContent()).toBe("Could not save settings: the settings file is read-only");
    expect(await page.locator(".dp").count()).toBe(1);
    expect(await page.locator(".toast", { hasText: "Settings saved" }).count()).toBe(0);
    await snapshot(page, "settings-refused");
  });
});
