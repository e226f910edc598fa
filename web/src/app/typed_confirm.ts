// A confirmation for what cannot be undone: it resolves true only once the word is typed exactly.
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";

const width = 460;

export function typedConfirm(title: string, lines: readonly string[], word: string, buttonLabel: string): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false;
    const finish = (answer: boolean) => {
      if (settled) return;
      settled = true;
      close();
      resolve(answer);
    };
    const box = elem("input", {
      type: "text", placeholder: `type ${word} to confirm`,
      onInput: () => (action.disabled = box.value.trim() !== word),
      onKeydown: (event: KeyboardEvent) => {
        if (event.key === "Enter" && !action.disabled) finish(true);
      },
    });
    const body = elem("div", { class: "typed-confirm" }, ...lines.map((line) => elem("p", { class: "dim", text: line })), box);
    const close = modal({
      title, body, width, escape: () => finish(false),
      buttons: [{ label: "Cancel", onClick: () => finish(false) }, { label: buttonLabel, primary: true, onClick: () => finish(true) }],
    });
    const backdrop = body.closest(".backdrop") as HTMLElement;
    const action = backdrop.querySelector<HTMLButtonElement>(".modal-foot button.active")!;
    action.disabled = true;
    backdrop.addEventListener("mousedown", (event) => event.target === backdrop && finish(false));
    backdrop.querySelector(".modal-head button")?.addEventListener("click", () => finish(false));
    box.focus();
  });
}
