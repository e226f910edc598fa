// The market picker's keystroke: `pickerRows` filtering and ordering 2,000 market rows (a few favourites, the
// volume sort), typed and with an empty field, beside one plain sort of the same rows by volume in the same
// run. Target: at most 3 times the plain sort. Prints the medians, the ratio and the machine load.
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
// A keystroke narrows the rows; an empty field (the picker opening, a category click) orders all of them.
const cases: ReadonlyArray<[name: string, queries: string[]]> = [["typed", ["A", "BT", "E"]], ["every row", [""]]];

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function measure(queries: string[]): { pickerMs: number; plainMs: number; check: number } {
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
  return { pickerMs: median(picker), plainMs: median(plain), check };
}

function main(): void {
  let holds = true;
  for (const [name, queries] of cases) {
    const { pickerMs, plainMs, check } = measure(queries);
    const ratio = pickerMs / plainMs;
    holds &&= ratio <= target;
    console.log(JSON.stringify({
      bench: "pickerRows", case: name, rows: count, rounds, pickerRowsMs: Number(pickerMs.toFixed(3)), plainSortMs: Number(plainMs.toFixed(3)),
      ratio: Number(ratio.toFixed(2)), target, holds: ratio <= target, load: loadavg().map((v) => Number(v.toFixed(2))), check: check > 0,
    }));
  }
  if (!holds) process.exitCode = 1;
}

main();
