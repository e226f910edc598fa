// The chains the on-chain watcher follows and the block-explorer pages of their addresses and transactions.
// A link is made only from text of an address's or a hash's form, so chain data never shapes a URL.

export interface OnchainChain {
  id: string;
  name: string;
  explorer: string;
}

export const onchainChains: readonly OnchainChain[] = [
  { id: "eth", name: "Ethereum", explorer: "https://etherscan.io" },
  { id: "bsc", name: "BNB Chain", explorer: "https://bscscan.com" },
  { id: "sol", name: "Solana", explorer: "https://solscan.io" },
  { id: "base", name: "Base", explorer: "https://basescan.org" },
  { id: "arb", name: "Arbitrum", explorer: "https://arbiscan.io" },
  { id: "op", name: "Optimism", explorer: "https://optimistic.etherscan.io" },
  { id: "polygon", name: "Polygon", explorer: "https://polygonscan.com" },
  { id: "avax", name: "Avalanche", explorer: "https://snowtrace.io" },
  { id: "hyper", name: "HyperEVM", explorer: "https://hyperevmscan.io" },
];

// An unknown chain shows its id and uses the Ethereum explorer.
export function chainOf(id: string): OnchainChain {
  return onchainChains.find((chain) => chain.id === id) ?? { id, name: id, explorer: onchainChains[0]!.explorer };
}

export const chainName = (id: string) => chainOf(id).name;

const base58 = (min: number, max: number) => new RegExp(`^[1-9A-HJ-NP-Za-km-z]{${min},${max}}$`);
export const isEvmAddress = (text: string) => /^0x[0-9a-fA-F]{40}$/.test(text);
export const isSolanaAddress = (text: string) => base58(32, 44).test(text);
const isEvmHash = (text: string) => /^0x[0-9a-fA-F]{64}$/.test(text);
const isSolanaHash = (text: string) => base58(64, 88).test(text);

export function addressUrl(chain: string, address: string): string | undefined {
  const solana = chain === "sol";
  if (!(solana ? isSolanaAddress(address) : isEvmAddress(address))) return undefined;
  return `${chainOf(chain).explorer}/${solana ? "account" : "address"}/${encodeURIComponent(address)}`;
}

export function txUrl(chain: string, hash: string): string | undefined {
  if (!(chain === "sol" ? isSolanaHash(hash) : isEvmHash(hash))) return undefined;
  return `${chainOf(chain).explorer}/tx/${encodeURIComponent(hash)}`;
}

// "0x1234..abcd"; "?" for no address.
export const shortAddress = (address: string) => (address ? `${address.slice(0, 6)}..${address.slice(-4)}` : "?");
