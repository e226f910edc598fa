// The news settings as the page edits them: channel names cleaned of their address, checked, and the
// status of each source.

export interface Channel {
  name: string;
  role: string;
}

export interface NewsSettings {
  telegram: Channel[];
  bwe: boolean;
  tree: boolean;
  tree_key: string;
  status?: Record<string, { ok?: boolean; note?: string }>;
}

export const badChannelText = "Type a public channel name, e.g. @WatcherGuru";

// "@name", "https://t.me/s/name/12?x" and the like, down to the bare name.
export function cleanChannel(text: string): string {
  return text
    .trim()
    .replace(/^@/, "")
    .replace(/^https?:\/\//i, "")
    .replace(/^t\.me\/(s\/)?/i, "")
    .replace(/[/?#].*$/, "");
}

export const validChannel = (name: string) => /^[A-Za-z0-9_]{4,64}$/.test(name);

// A name already listed, in any letter case, takes the new role; another is appended.
export function addChannel(list: Channel[], name: string, role: string): Channel[] {
  const lower = name.toLowerCase();
  if (list.some((channel) => channel.name.toLowerCase() === lower)) {
    return list.map((channel) => (channel.name.toLowerCase() === lower ? { ...channel, role } : channel));
  }
  return [...list, { name, role }];
}

// The channels to send, or undefined when a named one is not a channel name.
export function channelsToSave(list: Channel[]): Channel[] | undefined {
  const named = list.filter((channel) => channel.name.trim() !== "").map((channel) => ({ name: cleanChannel(channel.name), role: channel.role }));
  return named.every((channel) => validChannel(channel.name)) ? named : undefined;
}

export function readSettings(value: unknown): NewsSettings {
  const raw = (value ?? {}) as Partial<NewsSettings>;
  return {
    telegram: Array.isArray(raw.telegram) ? raw.telegram.map((channel) => ({ name: String(channel.name ?? ""), role: channel.role === "listings" ? "listings" : "news" })) : [],
    bwe: Boolean(raw.bwe),
    tree: Boolean(raw.tree),
    tree_key: String(raw.tree_key ?? ""),
    status: raw.status ?? {},
  };
}

export const settingsToSend = (settings: NewsSettings, telegram: Channel[]) => ({
  telegram,
  bwe: settings.bwe,
  tree: settings.tree,
  tree_key: settings.tree_key.trim(),
});

// What an empty news card says: loading only until every source switched on has ended a round (the streams
// once they tried, each channel once read); then whether none could be reached, and the first cause.
export function newsEmptyText(settings: NewsSettings | null): string {
  const loading = "Loading news… (sources: ⚙ → News sources)";
  const status = settings?.status ?? {};
  const streams = settings ? [settings.bwe ? "bwe" : "", settings.tree ? "tree" : ""].filter(Boolean) : [];
  if (!settings || streams.some((key) => !status[key])) return loading;
  const reported = Object.entries(status).filter(
    ([key, entry]) => entry && entry.note !== "off" && (streams.includes(key) || key.startsWith("tg:")),
  );
  if (reported.length === 0) return loading;
  const failed = reported.filter(([, entry]) => entry?.ok !== true);
  if (failed.length < reported.length) return "No news yet (sources: ⚙ → News sources)";
  const cause = failed.map(([, entry]) => entry?.note).find((note) => note && note !== "reconnecting");
  return `No news source reachable (${failed.length} of ${reported.length} failed${cause ? `: ${cause}` : ""})`;
}

export function sourceStatus(settings: NewsSettings, key: string): { text: string; ok: boolean; note: string } {
  const entry = settings.status?.[key];
  if (!entry) return { text: "● waiting", ok: false, note: "" };
  if (entry.ok) return { text: "● connected", ok: true, note: entry.note ?? "" };
  return { text: `● ${entry.note || "waiting"}`, ok: false, note: entry.note ?? "" };
}
