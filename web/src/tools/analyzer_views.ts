// A loaded run as the page lists it: the summary card, the pattern table and the list of moves.
import { elem } from "../shell/elem";
import { fmtCoin, fmtDateTime, fmtSignedPct } from "./formats";
import { list, num, rec, recs, shown, str, type Rec } from "./analyzer_records";
import { liftText, moveBadges, patternCell, sortMoves, summaryNote } from "./analyzer_texts";

export const card = (...children: Array<Node | string | null | undefined>) => elem("div", { class: "az-card" }, ...children);
export const note = (text: string) => elem("div", { class: "az-note dim", text });
export const dirClass = (dir: unknown) => (dir === "down" ? "down" : "up");

export interface Chip {
  text: string;
  on: boolean;
  title?: string;
  pick: () => void;
}

export function chipRow(label: string, chips: Chip[], labelTitle?: string): HTMLElement {
  return elem(
    "div",
    { class: "az-row" },
    label ? elem("span", { class: "az-label", title: labelTitle, text: label }) : null,
    ...chips.map((chip) => elem("button", { class: chip.on ? "chip on" : "chip", title: chip.title, text: chip.text, onClick: chip.pick })),
  );
}

export function summaryCard(run: Rec, exportAs: (format: "csv" | "json") => void): HTMLElement {
  const summary = rec(run.summary);
  return card(
    elem(
      "div",
      { class: "az-line" },
      elem("b", { text: shown(summary.moves) }),
      " moves ",
      elem("span", { class: "up", text: `${shown(summary.up)} up` }),
      " · ",
      elem("span", { class: "down", text: `${shown(summary.down)} down` }),
      elem("span", { class: "sp" }),
      elem("button", { class: "az-btn", text: "Export CSV", onClick: () => exportAs("csv") }),
      elem("button", { class: "az-btn", text: "Export JSON", onClick: () => exportAs("json") }),
    ),
    note(summaryNote(run)),
  );
}

const patternHeaders = ["Signal (30 min before)", "Before up", "Before down", "Quiet windows", "Lift", ""];

export function patternTable(run: Rec): HTMLElement {
  const rows = recs(run.patterns);
  if (rows.length === 0) return card("Nothing to compare: no moves were found.");
  const cellOf = (pair: unknown, pct: unknown) => {
    const cell = patternCell(pair, pct);
    return elem("td", { title: cell.title }, cell.text, elem("small", { class: "dim", text: cell.pair }));
  };
  return card(
    note(
      "How often each signal was there in the 30 minutes before a move, against random quiet 30-minute windows of the same coins. " +
        "Lift = how much more common it is before moves (2× = twice as common). " +
        'Rows marked "few cases" have under 10 windows on a side: read them as anecdotes.',
    ),
    elem(
      "table",
      { class: "az-table az-patterns" },
      elem("thead", null, elem("tr", null, ...patternHeaders.map((text) => elem("th", { text })))),
      elem(
        "tbody",
        null,
        ...rows.map((row) => {
          const lift = liftText(row.lift);
          const small = row.small === true;
          return elem(
            "tr",
            { class: small ? "dim" : null },
            elem("td", { text: str(row.label) }),
            cellOf(row.up, row.up_pct),
            cellOf(row.down, row.down_pct),
            cellOf(row.base, row.base_pct),
            elem("td", { class: lift.cls || null, text: lift.text }),
            elem("td", { text: small ? "few cases" : "" }),
          );
        }),
      ),
    ),
  );
}

export function moveButton(move: Rec, open: () => void): HTMLElement {
  return elem(
    "button",
    { class: "az-move", onClick: open },
    elem("span", { class: "dim", text: fmtDateTime(num(move.start)) }),
    elem("b", { text: fmtCoin(str(move.symbol)) }),
    elem("span", { class: dirClass(move.dir), text: fmtSignedPct(num(move.pct)) }),
    elem("span", { class: "dim", text: `${shown(move.minutes)} min` }),
    ...moveBadges(move).map((badge) => elem("span", { class: `az-badge${badge.cls ? ` ${badge.cls}` : ""}`, title: badge.title, text: badge.text })),
  );
}

// A long run's rows are built a batch per frame, so the page answers while they are added; a list that was
// replaced stops growing.
const rowsPerFrame = 300;

export function movesList(run: Rec, sort: "time" | "size", setSort: (sort: "time" | "size") => void, open: (move: Rec) => void): HTMLElement {
  const moves = sortMoves(recs(run.moves), sort);
  const sortRow = chipRow("Sort", [
    { text: "Newest", on: sort === "time", pick: () => setSort("time") },
    { text: "Biggest", on: sort === "size", pick: () => setSort("size") },
  ]);
  if (moves.length === 0) return elem("div", null, sortRow, card("No moves this big in this period."));
  const rows = elem("div", { class: "az-moves" });
  const addFrom = (from: number) => {
    rows.append(...moves.slice(from, from + rowsPerFrame).map((move) => moveButton(move, () => open(move))));
    if (from + rowsPerFrame < moves.length) requestAnimationFrame(() => rows.isConnected && addFrom(from + rowsPerFrame));
  };
  addFrom(0);
  return elem("div", null, sortRow, rows);
}

export const notesOf = (run: Rec) => list(run.notes).map((text) => note(`• ${typeof text === "string" ? text : ""}`));
