// The news sources dialog: Telegram channels, BWEnews and Tree of Alpha.
import { errorText } from "../shell/error_text";
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { FeedHost } from "./feed_host";
import { badChannelText, channelsToSave, readSettings, settingsToSend, sourceStatus, type Channel, type NewsSettings } from "./news_settings";

export function statusSpan(settings: NewsSettings, key: string): HTMLElement {
  const { text, ok, note } = sourceStatus(settings, key);
  return elem("span", { class: ok ? "tl-up on-status" : "dim on-status", text, title: note || null });
}

export async function openNewsSources(host: FeedHost): Promise<void> {
  let settings: NewsSettings;
  try {
    settings = readSettings(await host.api.feedsNewsGet());
  } catch {
    return;
  }
  const channels: Channel[] = settings.telegram.map((channel) => ({ ...channel }));
  const rows = elem("div", { class: "on-channels" });
  const message = elem("div", { class: "tl-down on-msg" });

  const drawRows = () =>
    rows.replaceChildren(
      ...channels.map((channel, index) => {
        const input = elem("input", {
          type: "text",
          value: channel.name,
          placeholder: "channel username, e.g. binance_announcements",
          onInput: () => (channel.name = input.value.trim()),
        });
        const role = elem(
          "select",
          { onChange: () => (channel.role = role.value) },
          elem("option", { value: "news", text: "News", selected: channel.role === "news" }),
          elem("option", { value: "listings", text: "Listings", selected: channel.role === "listings" }),
        );
        return elem(
          "div",
          { class: "on-chan-row" },
          input,
          role,
          statusSpan(settings, `tg:${channel.name.replace(/^@/, "")}`),
          elem("button", { title: "Remove", onClick: () => (channels.splice(index, 1), drawRows()) }, icon("close", 12)),
        );
      }),
    );
  drawRows();

  const bwe = elem("input", { type: "checkbox", checked: settings.bwe });
  const tree = elem("input", { type: "checkbox", checked: settings.tree });
  const treeKey = elem("input", { type: "text", value: settings.tree_key });
  const body = elem(
    "div",
    { class: "ow-dialog on-sources" },
    elem("div", { class: "ow-label", text: "Telegram channels" }),
    elem("p", {
      class: "dim",
      text:
        "Only public channels work (the ones with a public link on Telegram). Read every 20 seconds from the channel's public web page, no login. " +
        "Mark a channel \"Listings\" to flag every post from it as a listing.",
    }),
    rows,
    elem("button", { text: "+ Add channel", onClick: () => (channels.push({ name: "", role: "news" }), drawRows()) }),
    elem("div", { class: "ow-label", text: "Other sources" }),
    elem("label", { class: "on-check" }, bwe, elem("span", { text: "BWEnews (free, real time)" }), statusSpan(settings, "bwe")),
    elem("label", { class: "on-check" }, tree, elem("span", { text: "Tree of Alpha: exchange announcements only (Upbit, Bithumb, Binance; no tweets)" }), statusSpan(settings, "tree")),
    elem("label", { class: "on-field" }, elem("span", { class: "dim", text: "Tree of Alpha API key (optional)" }), treeKey),
    message,
  );
  modal({
    title: "News sources",
    width: 560,
    body,
    buttons: [
      { label: "Cancel" },
      {
        label: "Save",
        primary: true,
        onClick: () => {
          const telegram = channelsToSave(channels);
          if (!telegram) {
            message.textContent = badChannelText;
            return false;
          }
          const cfg = settingsToSend({ ...settings, bwe: bwe.checked, tree: tree.checked, tree_key: treeKey.value }, telegram);
          host.api.feedsNewsSet(cfg).catch((error: unknown) => window.alert(errorText(error)));
          return true;
        },
      },
    ],
  });
}
