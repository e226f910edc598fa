// The remote link's connection bar and access-code box.
import type { LinkStateName, Transport } from "./transport";

const askText =
  "Enter the access code shown in the desktop app under Settings → Phone access (or open the link / scan the QR code from there).";

export function installLinkBanner(transport: Transport, resync: () => void) {
  const bar = document.createElement("div");
  bar.id = "linkbar";
  const box = document.createElement("div");
  box.id = "linkauth";
  document.body.append(bar, box);
  let paragraph: HTMLParagraphElement | null = null;
  let remembered: LinkStateName = transport.linkState.state;

  function buildBox() {
    const inner = document.createElement("div");
    inner.className = "box";
    const heading = document.createElement("h1");
    heading.className = "logo";
    heading.textContent = "Kestrune";
    paragraph = document.createElement("p");
    const field = document.createElement("input");
    field.placeholder = "Access code";
    field.autocapitalize = "off";
    field.setAttribute("autocorrect", "off");
    field.spellcheck = false;
    const button = document.createElement("button");
    button.textContent = "Connect";
    const submit = () => {
      const code = field.value;
      if (code.trim() === "") return;
      field.value = "";
      transport.setAccessCode(code);
    };
    button.addEventListener("click", submit);
    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter") submit();
    });
    inner.append(heading, paragraph, field, button);
    box.append(inner);
  }

  function render(state: LinkStateName) {
    const { everOnline, rejected } = transport.linkState;
    bar.hidden = state === "online" || state === "auth";
    bar.classList.toggle("bad", state === "offline");
    if (state === "connecting") bar.textContent = everOnline ? "Reconnecting to your Mac…" : "Connecting to your Mac…";
    if (state === "offline") bar.textContent = "Connection lost — retrying…";
    if (state === "auth") {
      if (!paragraph) buildBox();
      paragraph!.textContent = rejected ? "That code was not accepted." : askText;
      box.style.display = "flex";
    } else {
      box.replaceChildren();
      paragraph = null;
      box.style.display = "none";
    }
  }

  transport.onLinkState((state) => {
    if (state === "online" && remembered !== "connecting") resync();
    if (state === "online") remembered = "online";
    else if (remembered === "online") remembered = state;
    render(state);
  });
  render(transport.linkState.state);
}
