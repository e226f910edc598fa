// Asset classes of markets and the plain names of non-crypto underlyings. Classes are learned at run time
// from the market lists; a symbol nobody described is crypto.

export const classLabels: Readonly<Record<string, string>> = {
  crypto: "Crypto", commodity: "Commodity", stock: "Stock", etf: "ETF", index: "Index", fx: "FX", preipo: "Pre-IPO",
};

// Keyed by the upper-case base ticker, the symbol without its "USDT".
export const underlyingNames: Readonly<Record<string, string>> = {
  XAU: "Gold", XAG: "Silver", XPT: "Platinum", XPD: "Palladium", COPPER: "Copper", CL: "WTI crude oil",
  BZ: "Brent crude oil", NATGAS: "Natural gas", US100: "Nasdaq-100 index", US500: "S&P 500 index",
  QQQ: "Nasdaq-100 ETF (QQQ)", SPY: "S&P 500 ETF (SPY)", IWM: "Russell 2000 ETF", DIA: "Dow Jones ETF",
  EWY: "South Korea ETF", EWJ: "Japan ETF", EWT: "Taiwan ETF", EWZ: "Brazil ETF", XLE: "Energy sector ETF",
  XBI: "Biotech ETF", SMH: "Semiconductor ETF", GDX: "Gold miners ETF", URNM: "Uranium miners ETF",
  UVXY: "VIX futures 1.5x ETF", BITO: "Bitcoin futures ETF", TMF: "20y+ Treasuries 3x ETF",
  TBT: "20y+ Treasuries -2x ETF", SOXL: "Semiconductors 3x ETF", SOXS: "Semiconductors -3x ETF",
  TQQQ: "Nasdaq-100 3x ETF", SQQQ: "Nasdaq-100 -3x ETF", TZA: "Russell 2000 -3x ETF", KORU: "South Korea 3x ETF",
  NVDL: "NVIDIA 2x ETF", TSLL: "Tesla 2x ETF", MSTU: "MicroStrategy 2x ETF", KODEX200: "KOSPI 200 ETF",
  USDBRL: "US dollar / Brazilian real", OPENAI: "OpenAI (pre-IPO)", ANTHROPIC: "Anthropic (pre-IPO)",
  SPCX: "SpaceX (pre-IPO)",
  AAPL: "Apple", GOOGL: "Alphabet (Google)", BRKB: "Berkshire Hathaway B", PDD: "PDD (Temu)",
  HK0700: "Tencent (0700.HK)", HK1810: "Xiaomi (1810.HK)", MSFT: "Microsoft", NVDA: "NVIDIA", AMZN: "Amazon",
  META: "Meta Platforms", TSLA: "Tesla", AVGO: "Broadcom", TSM: "TSMC", AMD: "AMD", INTC: "Intel", MU: "Micron",
  QCOM: "Qualcomm", ORCL: "Oracle", CSCO: "Cisco", IBM: "IBM", CRM: "Salesforce", NOW: "ServiceNow", ADBE: "Adobe",
  NFLX: "Netflix", DIS: "Disney", UBER: "Uber", COIN: "Coinbase", HOOD: "Robinhood", MSTR: "MicroStrategy",
  PLTR: "Palantir", CRCL: "Circle", PYPL: "PayPal", SOFI: "SoFi", V: "Visa", JPM: "JPMorgan Chase",
  GS: "Goldman Sachs", WMT: "Walmart", COST: "Costco", HD: "Home Depot", KO: "Coca-Cola", MCD: "McDonald's",
  NKE: "Nike", LLY: "Eli Lilly", NVO: "Novo Nordisk", UNH: "UnitedHealth", MRK: "Merck", MRNA: "Moderna",
  XOM: "Exxon Mobil", CAT: "Caterpillar", GEV: "GE Vernova", BABA: "Alibaba", ASML: "ASML", ARM: "Arm Holdings",
  SMCI: "Super Micro Computer", DELL: "Dell", HPE: "Hewlett Packard Enterprise", AMAT: "Applied Materials",
  LRCX: "Lam Research", KLAC: "KLA", TXN: "Texas Instruments", MRVL: "Marvell", ANET: "Arista Networks",
  SNOW: "Snowflake", CRWD: "CrowdStrike", PANW: "Palo Alto Networks", NET: "Cloudflare", DDOG: "Datadog",
  SHOP: "Shopify", APP: "AppLovin", RDDT: "Reddit", GME: "GameStop", AMC: "AMC Entertainment", RIVN: "Rivian",
  DKNG: "DraftKings", EBAY: "eBay", ZM: "Zoom", HIMS: "Hims & Hers", IONQ: "IonQ", MARA: "MARA Holdings",
  IREN: "IREN", RKLB: "Rocket Lab", ASTS: "AST SpaceMobile", OKLO: "Oklo", CRWV: "CoreWeave", NBIS: "Nebius",
  VRT: "Vertiv", VST: "Vistra", WDC: "Western Digital", SNDK: "SanDisk", SONY: "Sony", NOK: "Nokia",
  DJT: "Trump Media & Technology", ACN: "Accenture", SKHYNIX: "SK hynix", SAMSUNG: "Samsung Electronics",
  HYUNDAI: "Hyundai Motor", NAVER: "Naver", LGELECTRONICS: "LG Electronics", TENCENT: "Tencent", BYD: "BYD",
  MEITUAN: "Meituan", KUAISHOU: "Kuaishou", POPMART: "Pop Mart", CVNA: "Carvana", TTWO: "Take-Two Interactive",
  TEAM: "Atlassian", MDB: "MongoDB", ZS: "Zscaler",
};

const learned = new Map<string, string>();

export function symbolClass(symbol: string): string {
  return learned.get(symbol) ?? "crypto";
}

export function symbolDisplayName(symbol: string): string {
  if (symbolClass(symbol) === "crypto") return "";
  return underlyingNames[symbol.toUpperCase().replace(/USDT$/, "")] ?? "";
}

// True when anything changed, so that the caller re-renders the names.
export function noteSymbolClasses(list: ReadonlyArray<{ symbol: string; class?: string | null }>): boolean {
  let changed = false;
  for (const { symbol, class: cls } of list) {
    if (!cls || learned.get(symbol) === cls) continue;
    learned.set(symbol, cls);
    changed = true;
  }
  return changed;
}
