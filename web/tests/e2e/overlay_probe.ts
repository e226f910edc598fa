// What the chart's overlay canvas drew in its last frame, read back from the page: the texts written and
// the pixels of a colour, so tests see the footprint the way the user does.
import type { Page } from "playwright-core";

// Installed before the page's own scripts: every clear of the overlay starts a new frame record.
export function recordOverlayTexts(): void {
  const probe = window as unknown as { __ovTexts: string[] };
  probe.__ovTexts = [];
  const proto = CanvasRenderingContext2D.prototype;
  const clearRect = proto.clearRect;
  const fillText = proto.fillText;
  const isOverlay = (ctx: CanvasRenderingContext2D) => ctx.canvas.classList.contains("ov");
  proto.clearRect = function (...args: Parameters<typeof clearRect>) {
    if (isOverlay(this)) probe.__ovTexts = [];
    return clearRect.apply(this, args);
  };
  proto.fillText = function (...args: Parameters<typeof fillText>) {
    if (isOverlay(this)) probe.__ovTexts.push(args[0]);
    return fillText.apply(this, args);
  };
}

export const overlayTexts = (page: Page) => page.evaluate(() => (window as unknown as { __ovTexts: string[] }).__ovTexts);

// Overlay pixels near the colour "#rrggbb" whose opacity (0 to 255) lies in [minAlpha, maxAlpha].
export function overlayPixels(page: Page, hex: string, minAlpha = 200, maxAlpha = 255): Promise<number> {
  return page.evaluate(([hex, minAlpha, maxAlpha]) => {
    const canvas = document.querySelector<HTMLCanvasElement>("#mainwrap canvas.ov");
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return 0;
    const want = [1, 3, 5].map((at) => parseInt(String(hex).slice(at, at + 2), 16));
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      const near = want.every((value, k) => Math.abs(data[i + k] - value) <= 24);
      if (near && data[i + 3] >= minAlpha && data[i + 3] <= maxAlpha) count++;
    }
    return count;
  }, [hex, minAlpha, maxAlpha] as const);
}
