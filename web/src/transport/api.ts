// The back-end client: one short method per common command, naming the command and its argument keys. Names,
// keys and replies are the back end's command table's (commands.gen.ts): an unknown name or key fails the type
// check, and each call answers with its command's reply type.
import type { CommandArgs, CommandName, CommandReplies } from "./commands.gen";

// The transport's own call, which takes any name.
export type RawInvoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
// A call by a known name with that command's keys; the arguments may be left out only where none is required.
export type Invoke = <C extends CommandName>(
  cmd: C,
  ...args: Record<string, never> extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]]
) => Promise<CommandReplies[C]>;

// The one place a reply takes its type: the back end writes each as its table's typings say.
export function typedInvoke(raw: RawInvoke): Invoke {
  return (cmd, ...args) => raw(cmd, args[0] as Record<string, unknown> | undefined) as Promise<CommandReplies[typeof cmd]>;
}

// Whole minutes for the commands that take an integer timeframe.
const wholeMinutes = (tfMin: number) => Math.max(1, Math.round(tfMin));

// The client, for the parts of the page that take some of its calls.
export type Api = ReturnType<typeof createApi>;

export function createApi(invoke: Invoke) {
  return {
    invoke,
    ping: () => invoke("ping"),
    addSymbol: (symbol: string) => invoke("add_symbol", { symbol }),
    removeSymbol: (symbol: string) => invoke("remove_symbol", { symbol }),
    watchlist: () => invoke("watchlist"),
    symbolMeta: (symbol: string) => invoke("symbol_meta", { symbol }),
    symbolMetas: (symbol: string) => invoke("symbol_metas", { symbol }),
    candles: (symbol: string, tfMin: number, before: number | null = null) => invoke("candles", { symbol, tfMin, before }),
    footprint: (symbol: string, tfMin: number, from: number, to: number, group: number, mask: number) =>
      invoke("footprint", { symbol, tfMin: wholeMinutes(tfMin), from, to, group, mask }),
    footprintSignals: (symbol: string, tfMin: number, from: number, to: number, group: number, mask: number, cfg: unknown) =>
      invoke("footprint_signals", { symbol, tfMin: wholeMinutes(tfMin), from, to, group, mask, cfg }),
    footprintSignalsLive: (symbol: string, tfMin: number, group: number, mask: number, cfg: unknown) =>
      invoke("footprint_signals_live", { symbol, tfMin: wholeMinutes(tfMin), group, mask, cfg }),
    profile: (symbol: string, from: number, to: number, group: number, mask: number, vaPct: number) =>
      invoke("profile", { symbol, from, to, group, mask, vaPct }),
    sessionProfiles: (symbol: string, from: number, to: number, periodMs: number, group: number, mask: number, vaPct: number) =>
      invoke("session_profiles", { symbol, from, to, periodMs, group, mask, vaPct }),
    tpo: (symbol: string, from: number, to: number, group: number, mask: number, periodMs: number) =>
      invoke("tpo", { symbol, from, to, group, mask, periodMs }),
    tickCandles: (symbol: string, tfMs: number, from: number, to: number) => invoke("tick_candles", { symbol, tfMs, from, to }),
    cvd: (symbol: string, tfMin: number, from: number, to: number, mode: string, param: number, usd: boolean, mask: number) =>
      invoke("cvd", { symbol, tfMin: wholeMinutes(tfMin), from, to, mode, param, usd, mask }),
    bigTrades: (symbol: string, from: number, to: number, minNotional: number, mask: number, limit: number) =>
      invoke("big_trades", { symbol, from, to, minNotional, mask, limit }),
    tapeSnapshot: (symbol: string, n: number) => invoke("tape_snapshot", { symbol, n }),
    setView: (view: { symbol: string; tf_min: number; group: number; mask: number }) => invoke("set_view", { view }),
    health: () => invoke("health"),
    alertsList: () => invoke("alerts_list"),
    alertSave: (alert: unknown) => invoke("alert_save", { alert }),
    alertDelete: (id: string) => invoke("alert_delete", { id }),
    oiSeries: (symbol: string, from: number, clean = true) => invoke("oi_series", { symbol, from, clean }),
    fundingSeries: (symbol: string, from: number) => invoke("funding_series", { symbol, from }),
    fundingCurve: (symbol: string) => invoke("funding_curve", { symbol }),
    positioningSeries: (symbol: string, tfMin: number, from: number | null) =>
      invoke("positioning_series", { symbol, tfMin: wholeMinutes(tfMin), from }),
    tpoRange: (symbol: string, from: number, to: number, group: number, mask: number) =>
      invoke("tpo_range", { symbol, from, to, group, mask }),
    bookPoll: (symbol: string, bucketTicks: number, rangePct: number, since: number, liveLevels: number) =>
      invoke("book_poll", { symbol, bucketTicks, rangePct, since, liveLevels }),
    liquidations: (symbol: string, from: number) => invoke("liquidations", { symbol, from }),
    barStats: (symbol: string, tfMin: number, from: number, to: number, mask: number) =>
      invoke("bar_stats", { symbol, tfMin: wholeMinutes(tfMin), from, to, mask }),
    loadHistory: (symbol: string, from: number, to: number) => invoke("load_history", { symbol, from, to }),
    bufferInfo: (symbol: string) => invoke("buffer_info", { symbol }),
    getSettings: () => invoke("get_settings"),
    setSettings: (settings: unknown) => invoke("set_settings", { settings }),
    kvGet: (key: string) => invoke("kv_get", { key }),
    kvSet: (key: string, value: string) => invoke("kv_set", { key, value }),
    kvDel: (key: string) => invoke("kv_del", { key }),
    kvList: (prefix: string) => invoke("kv_list", { prefix }),
    openUrl: (url: string) => invoke("open_url", { url }),
    feedsBoard: () => invoke("feeds_board"),
    feedsHistory: (kind: string, limit: number) => invoke("feeds_history", { kind, limit }),
    feedsCoinHistory: (kind: string, symbol: string, limit: number, hideContracts: boolean) =>
      invoke("feeds_history", { kind, symbol, limit, hideContracts }),
    feedsNewsGet: () => invoke("feeds_news_get"),
    feedsNewsSet: (cfg: unknown) => invoke("feeds_news_set", { cfg }),
    feedsOnchainGet: () => invoke("feeds_onchain_get"),
    feedsOnchainSet: (cfg: unknown) => invoke("feeds_onchain_set", { cfg }),
    feedsFlush: () => invoke("feeds_flush"),
    feedsRulesGet: () => invoke("feeds_rules_get"),
    feedsRulesSet: (rules: unknown) => invoke("feeds_rules_set", { rules }),
    feedsUnlocks: () => invoke("feeds_unlocks"),
    feedsUnlockCoins: () => invoke("feeds_unlock_coins"),
    feedsUnlockCoin: (slug: string) => invoke("feeds_unlock_coin", { slug }),
    feedsUnlockMarket: (slug: string) => invoke("feeds_unlock_market", { slug }),
    feedsUnlocksManualGet: () => invoke("feeds_unlocks_manual_get"),
    feedsUnlocksManualSet: (list: unknown) => invoke("feeds_unlocks_manual_set", { list }),
    feedsUnlockDocsGet: () => invoke("feeds_unlock_docs_get"),
    feedsUnlockDocsRun: (step: string) => invoke("feeds_unlock_docs_run", { step }),
    feedsUnlockDocsStop: () => invoke("feeds_unlock_docs_stop"),
    feedsUnlockDocsReview: (review: unknown) => invoke("feeds_unlock_docs_review", { review }),
  };
}
