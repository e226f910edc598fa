// On a phone the legend line wraps: it stays left of the price scale, and the indicator legend starts under
// the line's real height instead of the one line a desktop window gives it.
const scaleMargin = 12;
const stackGap = 4;

export function placeLegendOnPhone(line: HTMLElement, stack: HTMLElement, scaleWidth: () => number): void {
  if (!document.body.classList.contains("mobile")) {
    line.style.maxWidth = "";
    stack.style.top = "";
    return;
  }
  line.style.maxWidth = `calc(100% - ${Math.round(scaleWidth()) + scaleMargin}px)`;
  stack.style.top = `${line.offsetTop + line.offsetHeight + stackGap}px`;
}
