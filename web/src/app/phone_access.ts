// The desktop window's phone access: the remote server's switch, port and Tailscale-only flag, and the
// address with its QR code and access code for the phone.
import type { Invoke } from "../transport/api";
import { toast } from "../shell/boxes";
import { elem } from "../shell/elem";
import { accessQr } from "./access_qr";
import { errorText } from "../shell/error_text";

export interface RemoteUrl {
  url: string;
  label: string;
  kind: string;
}

export interface RemoteStatus {
  enabled: boolean;
  port: number;
  tailscale_only: boolean;
  clients: number;
  urls: RemoteUrl[];
}

const failureToastMs = 6000;
const copiedToastMs = 1800;
const tokenToastMs = 4000;
const minPort = 1024;
const maxPort = 65535;
const offNote = "Off. When on, this app also serves itself to browsers on your network, so you can open the terminal on your phone. " +
  "This computer must stay awake and this app must stay running (the app keeps this computer awake while this is on).";
const noAddress = "No network address found — connect this computer to Wi-Fi.";
const scanNote = "On the phone: scan this code, or type the address into the browser. The code after #t= is your access code.";
const vpnNote = "This address goes through your VPN (encrypted).";
const plainNote = "This address is plain HTTP on your local network: the access code is visible to anyone who can sniff that network. " +
  "Fine at home; away from home use Tailscale (or another VPN) on this computer and the phone and open the Tailscale address instead.";

export const throughVpn = (kind: string) => kind.startsWith("Tailscale") || kind === "VPN";

// The port box's number when it is a whole port the server may take, else null.
export function portToSet(text: string): number | null {
  const port = Number(text);
  return Number.isInteger(port) && port >= minPort && port <= maxPort ? port : null;
}

export function phoneAccessBlock(invoke: Invoke, clipboard: () => Clipboard | undefined = () => navigator.clipboard): HTMLElement {
  const block = elem("div", { class: "phone-access" });
  let selected = 0;
  const load = () => invoke("remote_status").then((status) => render(status as RemoteStatus), () => {});
  const set = (args: { enabled: boolean; port: number | null; tailscaleOnly: boolean | null }) =>
    invoke("remote_set", args).then((status) => render(status as RemoteStatus), (error: unknown) => {
      toast(errorText(error), failureToastMs);
      void load();
    });
  const render = (status: RemoteStatus) => {
    const row = (label: string, control: HTMLElement) => elem("div", { class: "row" }, elem("span", { text: label }), elem("span", { class: "sp" }), control);
    const access = elem("input", { type: "checkbox", checked: status.enabled,
      onChange: () => void set({ enabled: access.checked, port: null, tailscaleOnly: null }) });
    const port = elem("input", { type: "number", min: minPort, max: maxPort, value: String(status.port), style: { width: "90px" },
      onChange: () => {
        const chosen = portToSet(port.value);
        if (chosen !== null) void set({ enabled: status.enabled, port: chosen, tailscaleOnly: null });
      } });
    const tailscale = elem("input", { type: "checkbox", checked: status.tailscale_only,
      onChange: () => void set({ enabled: status.enabled, port: null, tailscaleOnly: tailscale.checked }) });
    const parts: HTMLElement[] = [
      row("Phone / browser access", access), row("Port", port), row("Tailscale only (not on Wi-Fi / LAN)", tailscale),
    ];
    const urls = Array.isArray(status.urls) ? status.urls : [];
    if (!status.enabled) parts.push(elem("div", { class: "dim", text: offNote }));
    else if (urls.length === 0) parts.push(elem("div", { class: "dim", text: noAddress }));
    else {
      const shown = urls[Math.min(selected, urls.length - 1)];
      if (urls.length > 1) {
        const choice = elem("select", { onChange: () => {
          selected = Number(choice.value);
          render(status);
        } }, ...urls.map((url, i) => elem("option", { value: i, text: url.label, selected: url === shown })));
        parts.push(row("Network", choice));
      }
      const clients = Number(status.clients) || 0;
      parts.push(
        elem("div", { class: "dim", text: scanNote }),
        elem("div", { class: "qr-box", style: { width: "190px", maxWidth: "60%", margin: "8px auto", background: "#fff", padding: "8px" } },
          accessQr(shown.url)),
        elem("input", { type: "text", readonly: true, class: "mono", value: shown.url, style: { width: "100%", userSelect: "text" } }),
        elem("div", { class: "row" },
          elem("button", { text: "Copy address", onClick: () => {
            const board = clipboard();
            board?.writeText(shown.url).then(() => toast("Address copied", copiedToastMs), () => {});
          } }),
          elem("button", { text: "New access code", onClick: () => void invoke("remote_new_token").then((next) => {
            render(next as RemoteStatus);
            toast("New access code: every connected phone was signed out", tokenToastMs);
          }, (error: unknown) => toast(errorText(error), failureToastMs)) })),
        elem("div", { text: `${clients} device${clients === 1 ? "" : "s"} connected.` }),
        throughVpn(shown.kind) ? elem("div", { class: "up", text: vpnNote }) : elem("div", { style: { color: "var(--stress)" }, text: plainNote }),
      );
    }
    block.replaceChildren(...parts);
  };
  void load();
  return block;
}
