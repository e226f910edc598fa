// The "Your unlocks" dialog: the unlocks the user adds for coins the public data lacks, with their recipients.
import { errorText } from "../shell/error_text";
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { FeedHost } from "./feed_host";
import { emptyForm, formOf, readForm, readManualList, withEntry, type Manual, type ManualForm, type RecipientInput } from "./manual_entry";
import { fmtCalendarDate, fmtTokens, utcClock } from "./unlock_formats";
import { categories } from "./unlock_rules";

export async function openYourUnlocks(host: FeedHost): Promise<void> {
  let list: Manual[];
  try {
    list = readManualList(await host.api.feedsUnlocksManualGet());
  } catch (error) {
    window.alert(errorText(error));
    return;
  }
  let editing = "";
  const input = (placeholder: string, type = "text") => elem("input", { type, placeholder });
  const coin = input("Ticker, e.g. ALLO");
  const name = input("Name (optional), e.g. Allora");
  const date = input("", "date");
  const time = input("", "time");
  const tokens = input("Tokens, e.g. 169.86M");
  const circ = input("Circulating supply (optional), e.g. 255M");
  const rows = elem("div", { class: "ul-recipients" });
  let recipients: RecipientInput[] = [];
  const main = elem("button", { class: "active", text: "Add unlock", onClick: () => void submit() });
  const message = elem("div", { class: "on-msg" });
  const entries = elem("div", { class: "ul-entries" });

  const say = (text: string, ok: boolean) => {
    message.textContent = text;
    message.className = ok ? "on-msg tl-up" : "on-msg tl-down";
  };

  function drawRecipients(): void {
    rows.replaceChildren(
      ...recipients.map((row, index) => {
        const to = elem("input", { type: "text", placeholder: "Recipient, e.g. Private Investors", value: row.to, onInput: () => (row.to = to.value) });
        const cat = elem(
          "select",
          { onChange: () => (row.cat = cat.value) },
          ...categories.map((category) => elem("option", { value: category.id, text: category.label, selected: category.id === row.cat })),
        );
        const share = elem("input", { type: "text", class: "ul-share-in", placeholder: "% of unlock", value: row.share, onInput: () => (row.share = share.value) });
        const remove = elem("button", { title: "Remove", onClick: () => (recipients.splice(index, 1), drawRecipients()) }, icon("close", 12));
        return elem("div", { class: "ul-recipient" }, to, cat, share, remove);
      }),
    );
  }

  function fill(form: ManualForm): void {
    coin.value = form.coin;
    name.value = form.name;
    date.value = form.date;
    time.value = form.time;
    tokens.value = form.tokens;
    circ.value = form.circ;
    recipients = form.recipients.map((row) => ({ ...row }));
    drawRecipients();
  }

  const reset = () => {
    editing = "";
    main.textContent = "Add unlock";
    fill(emptyForm());
  };

  const store = (next: Manual[], done: string, onSaved: () => void) =>
    host.api.feedsUnlocksManualSet(next).then(
      (answer) => {
        list = readManualList(answer);
        drawEntries();
        onSaved();
        say(done, true);
      },
      (error: unknown) => say(errorText(error), false),
    );

  async function submit(): Promise<void> {
    const read = readForm({ coin: coin.value, name: name.value, date: date.value, time: time.value, tokens: tokens.value, circ: circ.value, recipients }, editing);
    if ("error" in read) {
      say(read.error, false);
      return;
    }
    const done = editing !== "" ? "Saved" : `Added $${coin.value.trim().replace(/^\$/, "").toUpperCase()}`;
    await store(withEntry(list, read.entry), done, reset);
  }

  function drawEntries(): void {
    if (list.length === 0) {
      entries.replaceChildren(elem("div", { class: "dim", text: "None yet." }));
      return;
    }
    const now = Date.now();
    entries.replaceChildren(
      ...list.map((entry) =>
        elem(
          "div",
          { class: "ul-entry", style: entry.ts <= now ? { opacity: "0.6" } : null },
          elem("b", { text: `$${entry.coin}` }),
          elem("span", { text: `${fmtCalendarDate(entry.ts)} ${utcClock(entry.ts)} UTC` }),
          elem("span", { class: "dim", text: `${fmtTokens(entry.tokens)} tokens` }),
          elem("span", { class: "sp" }),
          elem("button", {
            text: "Edit",
            onClick: () => {
              fill(formOf(entry));
              editing = entry.id;
              main.textContent = "Save changes";
              say(`Editing $${entry.coin}`, true);
            },
          }),
          elem("button", {
            title: "Delete",
            onClick: () => void store(list.filter((kept) => kept !== entry), `Deleted $${entry.coin}`, () => {}),
          }, icon("trash", 13)),
        ),
      ),
    );
  }

  reset();
  drawEntries();
  const body = elem(
    "div",
    { class: "ow-dialog ul-dialog" },
    elem("p", {
      class: "dim",
      text:
        "For coins DefiLlama does not cover. Copy the numbers from a public tokenomics site such as Tokenomist, or from the project's own announcement. " +
        'Values are priced live from Binance futures; the unlock shows in the list, on the coin\'s Past unlocks page and in its search, marked "yours".',
    }),
    elem("div", { class: "ul-form" }, coin, name, date, time, tokens, circ),
    elem("div", { class: "ow-label", text: "Recipients (share of this unlock)" }),
    rows,
    elem(
      "div",
      { class: "ul-buttons" },
      elem("button", { onClick: () => (recipients.push({ to: "", cat: "Uncategorized", share: "" }), drawRecipients()) }, icon("plus", 12), "Recipient"),
      elem("span", { class: "sp" }),
      elem("button", { text: "Clear", onClick: () => (reset(), say("", true)) }),
      main,
    ),
    message,
    elem("div", { class: "ow-label", text: "Your unlocks" }),
    entries,
  );
  modal({ title: "Your unlocks", width: 560, body, buttons: [{ label: "Close" }] });
}
