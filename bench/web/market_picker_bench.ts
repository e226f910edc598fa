// The market picker's keystroke: `pickerRows` filtering and ordering 2,000 market rows (with a query, a
// few favourites, the volume sort), beside one plain sort of the same rows by volume in the same run.
// Target: at most 3 times the plain sort. Prints the medians, the ratio and the machine load.
//
//   (cd web && ./node_modules/.bin/vite-node ../bench/web/market_picker_bench.ts)
import { loadavg } from "node:os";
import { pickerRows, type MarketRow } from "../../web/src/shell/market_rows";

const count = 2000;
const rounds = 400;
const target = 3;

// Bases of two to five letters, so that one letter matches many rows and two letters fewer.
const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const baseOf = (i: number) => {
  let text = "";
  for (let n = i * 7919 + 13, len = 2 + (i % 4); len > 0; len--, n = Math.floor(n / 26)) text += letters[n % 26];
  return text;
};
const rows: MarketRow[] = Array.from({ length: count }, (_, i) => ({
  symbol: `${baseOf(i)}USDT`, base: baseOf(i), venue: "binance", class: i % 20 === 0 ? "stock" : "crypto",
  price: 1 + (i % 97), change: ((i * 37) % 200) / 10 - 10, volume: ((i * 104729) % 1_000_003) * 1000, name: i % 20 === 0 ? `Company ${i}` : "",
  ...(i % 3 === 0 ? {} : { mcap: ((i * 7907) % 99991) * 1e6 }),
}));
const favourites = new Set(rows.filter((_, i) => i % 250 === 0).map((row) => row.symbol));
const queries = ["", "A", "BT", "E"];

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function main(): void {
  const picker: number[] = [];
  const plain: number[] = [];
  let check = 0;
  for (let round = 0; round < rounds; round++) {
    const query = queries[round % queries.length];
    let at = performance.now();
    check += pickerRows(rows, { query, category: "all", sort: "vol_desc", favourites }).length;
    picker.push(performance.now() - at);
    at = performance.now();
    check += [...rows].sort((a, b) => b.volume - a.volume).length;
    plain.push(performance.now() - at);
  }
  const pickerMs = median(picker);
  const plainMs = median(plain);
  const ratio = pickerMs / plainMs;
  console.log(JSON.stringify({
    bench: "pickerRows", rows: count, rounds, pickerRowsMs: Number(pickerMs.toFixed(3)), plainSortMs: Number(plainMs.toFixed(3)),
    ratio: Number(ratio.toFixed(2)), target, holds: ratio <= target, load: loadavg().map((v) => Number(v.toFixed(2))), check: check > 0,
  }));
  if (ratio > target) process.exitCode = 1;
}

main();
