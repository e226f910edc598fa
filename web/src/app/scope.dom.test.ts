// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { openScopePopover } from "./scope";

describe("the scope popover", () => {
  it("offers a box for every served market and none for MEXC spot", () => {
    const close = openScopePopover({ x: 0, y: 0 }, () => 65535, () => {});
    const rows = [...document.querySelectorAll(".scope-pop .scope-grid:not(.dim)")];
    const cells = rows.map((row) => [row.children[0].textContent, ...[...row.querySelectorAll("input")].map((box) => box.dataset.bit)]);
    expect(cells).toEqual([
      ["binance", "0", "1"], ["bybit", "2", "3"], ["okx", "4", "5"], ["bitget", "6", "7"],
      ["gate", "8", "9"], ["mexc", "10"], ["htx", "12", "13"], ["kucoin", "14", "15"],
    ]);
    close();
  });
});
