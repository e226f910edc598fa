// The "Unlocks from project docs" dialog: starts and stops the back end's finder of project documents, tells
// the user what to do in the assistant, and lists the coins by review stage with their verdicts.
import { errorText } from "../shell/error_text";
import { modal } from "../shell/boxes";
import { elem } from "../shell/elem";
import type { FeedHost } from "./feed_host";
import { docsCoinCard } from "./unlock_docs_coin";
import { docsTabs, emptyTabText, inboxText, lastFindText, progressText, readFinderState, tabCoins, type FinderState } from "./unlock_docs_rules";

const closedCheckMs = 1000;
// Cards are added a batch at a time as the list is scrolled, so thousands of coins keep the dialog quick.
const cardsPerBatch = 40;

// The listener's unsubscriber, which some transports hand back in a promise.
function unsubscribe(handle: unknown): void {
  if (typeof handle === "function") handle();
  else if (handle instanceof Promise) void handle.then((fn) => typeof fn === "function" && fn(), () => {});
}

export async function openUnlockDocs(host: FeedHost): Promise<void> {
  let state: FinderState;
  try {
    state = readFinderState(await host.api.feedsUnlockDocsGet());
  } catch (error) {
    window.alert(errorText(error));
    return;
  }
  let chosen = "review";
  const message = elem("div", { class: "ud-msg" });
  const steps = elem("div", { class: "ud-steps" });
  const chips = elem("div", { class: "ow-chips ud-tabs" });
  const list = elem("div", { class: "ud-list" });
  const folderField = elem("input", { type: "text", class: "ud-folder", readonly: true, hidden: true });

  const say = (text: string, tone: "up" | "down") => {
    message.textContent = text;
    message.className = `ud-msg ${tone}`;
  };

  async function act(call: () => Promise<unknown>, success?: string): Promise<void> {
    let next: FinderState;
    try {
      next = readFinderState(await call());
    } catch (error) {
      say(errorText(error), "down");
      return;
    }
    state = next;
    draw();
    if (success) say(success, "up");
    else message.textContent = "";
  }

  const review = (fields: Record<string, string>, success?: string) => void act(() => host.api.feedsUnlockDocsReview(fields), success);

  async function copyFolder(): Promise<void> {
    try {
      await navigator.clipboard.writeText(state.folder);
      folderField.hidden = true;
      say("Folder path copied", "up");
    } catch {
      // a refused clipboard leaves the path selected for the user's own copy
      folderField.value = state.folder;
      folderField.hidden = false;
      folderField.select();
    }
  }

  function drawSteps(): void {
    const first = state.running
      ? [elem("span", { text: progressText(state) }), elem("span", { class: "sp" }), elem("button", { text: "Stop", onClick: () => void act(() => host.api.feedsUnlockDocsStop()) })]
      : [
          elem("button", {
            class: "active",
            text: "1. Find docs",
            onClick: () => void act(() => host.api.feedsUnlockDocsRun("find"), "Finding docs… this runs in the background, you can close this window"),
          }),
          elem("span", { class: "dim", text: lastFindText(state) }),
        ];
    steps.replaceChildren(
      elem("div", { class: "ud-row" }, ...first),
      elem(
        "div",
        { class: "ud-row" },
        elem("span", null, elem("b", { text: "2. " }), inboxText(state.inbox), elem("code", { text: "/read-unlocks" })),
        elem("button", { text: "Copy folder", title: state.folder, onClick: () => void copyFolder() }),
      ),
      folderField,
      elem(
        "div",
        { class: "ud-row" },
        elem(
          "span",
          null,
          elem("b", { text: "3. " }),
          "Results come in when this window opens. Claude also checks each schedule and approves or rejects it; you can undo any verdict below.",
        ),
        elem("button", { text: "Check now", onClick: () => void act(() => host.api.feedsUnlockDocsGet(), "Checked for new results") }),
      ),
    );
  }

  function draw(): void {
    drawSteps();
    // A run that failed says so alone: its error replaces the "finding" message and the first-run hint.
    if (!state.running && state.failed) say(state.note, "down");
    chips.replaceChildren(
      ...docsTabs.map((tab) =>
        elem("button", {
          class: tab.id === chosen ? "ow-chip on" : "ow-chip",
          text: `${tab.label} ${tabCoins(state.coins, tab.id).length}`,
          onClick: () => {
            chosen = tab.id;
            draw();
          },
        }),
      ),
    );
    const coins = tabCoins(state.coins, chosen);
    stopBatches();
    if (coins.length === 0 && state.failed && state.coins.length === 0) list.replaceChildren();
    else if (coins.length === 0) list.replaceChildren(elem("div", { class: "ow-empty", text: emptyTabText(state.coins) }));
    else fillList(coins);
  }

  let stopBatches = () => {};

  function fillList(coins: FinderState["coins"]): void {
    let shown = 0;
    const end = elem("div", { class: "ud-more" });
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && addBatch(), { rootMargin: "200px" });
    const addBatch = () => {
      const batch = coins.slice(shown, shown + cardsPerBatch);
      shown += batch.length;
      end.before(...batch.map((coin) => docsCoinCard(host, coin, review)));
      if (shown >= coins.length) stopBatches();
    };
    stopBatches = () => {
      observer.disconnect();
      end.remove();
    };
    list.replaceChildren(end);
    addBatch();
    if (shown < coins.length) observer.observe(end);
  }

  const body = elem(
    "div",
    { class: "ud-body" },
    elem("p", {
      class: "dim ud-intro",
      text:
        "For Binance futures coins DefiLlama does not cover. Step 1 reads each project's own website and docs (not Tokenomist or other data sites) and saves its tokenomics pages. " +
        "Step 2 has Claude Code read them on your subscription, write each schedule down and check it against the coin's circulating supply. " +
        'Only approved coins show in the calendar, marked "from docs".',
    }),
    steps,
    message,
    chips,
    list,
  );
  modal({ title: "Unlocks from project docs", body, width: 720 });
  // drawn once in the document, so the list's batches see where they are
  draw();
  const listening = host.listen("unlock_docs", () => {
    void host.api.feedsUnlockDocsGet().then((raw) => {
      state = readFinderState(raw);
      draw();
    }, () => {});
  });
  const watch = setInterval(() => {
    if (body.isConnected) return;
    clearInterval(watch);
    stopBatches();
    unsubscribe(listening);
  }, closedCheckMs);
}
