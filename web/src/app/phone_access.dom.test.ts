// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import type { Invoke } from "../transport/api";
import { phoneAccessBlock, portToSet, type RemoteStatus } from "./phone_access";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const lan = { url: "http://192.168.1.20:8787/#t=abc", label: "Wi-Fi / LAN", kind: "Wi-Fi / LAN" };
const tailnet = { url: "http://100.64.0.2:8787/#t=abc", label: "Tailscale", kind: "Tailscale / VPN" };
const status = (over: Partial<RemoteStatus>): RemoteStatus => ({ enabled: true, port: 8787, tailscale_only: false, clients: 1, urls: [lan], ...over });

function block(start: RemoteStatus) {
  const sent: Array<[string, unknown]> = [];
  const invoke = (async (cmd: string, args?: unknown) => {
    sent.push([cmd, args]);
    return start;
  }) as unknown as Invoke;
  const el = phoneAccessBlock(invoke);
  document.body.append(el);
  return { el, sent };
}

const texts = (el: HTMLElement) => [...el.querySelectorAll("div")].filter((d) => d.children.length === 0).map((d) => d.textContent);

afterEach(() => document.body.replaceChildren());

describe("phone access", () => {
  it("takes only whole ports from 1024 to 65535", () => {
    expect(["80", "1023", "1024", "8080", "65535", "65536", "8080.5", "", "abc"].map(portToSet))
      .toEqual([null, null, 1024, 8080, 65535, null, null, null, null]);
  });

  it("sends a port change with the current switch and leaves the others alone", async () => {
    const { el, sent } = block(status({}));
    await settle();
    const port = el.querySelector<HTMLInputElement>("input[type=number]")!;
    for (const value of ["80", "8080"]) {
      port.value = value;
      port.dispatchEvent(new Event("change"));
    }
    await settle();
    expect(sent).toEqual([["remote_status", undefined], ["remote_set", { enabled: true, port: 8080, tailscaleOnly: null }]]);
  });

  it("warns of plain HTTP for one local address, with no network choice", async () => {
    const { el } = block(status({}));
    await settle();
    expect(el.querySelector("select")).toBeNull();
    expect(texts(el)).toContain("1 device connected.");
    expect(texts(el).some((text) => text?.startsWith("This address is plain HTTP on your local network"))).toBe(true);
    expect(el.querySelector<HTMLInputElement>("input[readonly]")?.value).toBe(lan.url);
    expect(el.querySelectorAll(".qr-box svg path")).toHaveLength(1);
  });

  it("offers the addresses by label and shows the chosen one's note", async () => {
    const { el } = block(status({ urls: [lan, tailnet], clients: 2 }));
    await settle();
    const select = el.querySelector("select")!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Wi-Fi / LAN", "Tailscale"]);
    select.value = "1";
    select.dispatchEvent(new Event("change"));
    expect(el.querySelector<HTMLInputElement>("input[readonly]")?.value).toBe(tailnet.url);
    expect(texts(el)).toEqual(expect.arrayContaining(["2 devices connected.", "This address goes through your VPN (encrypted)."]));
  });

  it("says what access does while it is off, and asks for a network without an address", async () => {
    const off = block(status({ enabled: false }));
    const none = block(status({ urls: [] }));
    await settle();
    expect(texts(off.el).some((text) => text?.startsWith("Off. When on, this app also serves itself"))).toBe(true);
    expect(texts(none.el)).toContain("No network address found — connect this computer to Wi-Fi.");
    expect([off.el.querySelector("svg"), none.el.querySelector("svg")]).toEqual([null, null]);
  });
});
