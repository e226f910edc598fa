// The quick Telegram channel list of the news card: add, switch between news and listings, remove.
import { errorText } from "../shell/error_text";
import { popover } from "../shell/boxes";
import { elem } from "../shell/elem";
import { icon } from "../shell/icons";
import type { FeedHost } from "./feed_host";
import { addChannel, badChannelText, cleanChannel, readSettings, settingsToSend, sourceStatus, validChannel, type Channel, type NewsSettings } from "./news_settings";
import { openNewsSources } from "./news_sources";

export async function openChannelPopover(host: FeedHost, event: MouseEvent): Promise<void> {
  let settings: NewsSettings;
  try {
    settings = readSettings(await host.api.feedsNewsGet());
  } catch {
    return;
  }
  const input = elem("input", {
    type: "text",
    placeholder: "@channel or t.me/channel",
    onKeydown: (key: KeyboardEvent) => key.key === "Enter" && add("news"),
  });
  const message = elem("div", { class: "on-msg" });
  const list = elem("div", { class: "on-chan-list" });

  const say = (text: string, ok: boolean) => {
    message.textContent = text;
    message.className = ok ? "on-msg tl-up" : "on-msg tl-down";
  };
  const store = (telegram: Channel[], done: string) =>
    host.api
      .feedsNewsSet(settingsToSend(settings, telegram))
      .then(
        (answer) => {
          settings = readSettings(answer);
          say(done, true);
        },
        (error: unknown) => say(errorText(error), false),
      )
      .finally(drawList);

  function add(role: string): void {
    const name = cleanChannel(input.value);
    if (!validChannel(name)) {
      say(badChannelText, false);
      return;
    }
    input.value = "";
    void store(addChannel(settings.telegram, name, role), `@${name} added to ${role}. Its posts appear within about 20 seconds.`);
  }

  function drawList(): void {
    if (settings.telegram.length === 0) {
      list.replaceChildren(elem("div", { class: "dim", text: "No Telegram channels yet" }));
      return;
    }
    list.replaceChildren(
      ...settings.telegram.map((channel) => {
        const { ok, note } = sourceStatus(settings, `tg:${channel.name}`);
        const other = channel.role === "listings" ? "news" : "listings";
        return elem(
          "div",
          { class: "on-chan-row" },
          elem("span", { class: ok ? "tl-up" : "dim", text: "●", title: note || null }),
          elem("span", { class: "sp", text: `@${channel.name}` }),
          elem("button", {
            class: channel.role === "listings" ? "tl-up" : null,
            title: "Click to switch between news and listings",
            text: channel.role === "listings" ? "Listings" : "News",
            onClick: () =>
              void store(
                settings.telegram.map((entry) => (entry === channel ? { ...entry, role: other } : entry)),
                `@${channel.name} is now a ${other} channel.`,
              ),
          }),
          elem("button", {
            title: "Remove",
            onClick: () => void store(settings.telegram.filter((entry) => entry !== channel), `@${channel.name} removed.`),
          }, icon("close", 12)),
        );
      }),
    );
  }
  drawList();

  const close = popover(
    { x: event.clientX - 300, y: event.clientY + 10 },
    elem(
      "div",
      { class: "ow-pop on-pop", style: { width: "300px" } },
      elem("div", { class: "ow-label", text: "Telegram channels" }),
      input,
      elem("div", { class: "on-pop-buttons" }, elem("button", { text: "+ News", onClick: () => add("news") }), elem("button", { text: "+ Listings", onClick: () => add("listings") })),
      message,
      list,
      elem("a", {
        class: "on-more",
        text: "BWEnews, Tree of Alpha and more…",
        onClick: () => {
          close();
          void openNewsSources(host);
        },
      }),
    ),
  );
  input.focus();
}
