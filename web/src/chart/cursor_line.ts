// The dashed line at the mouse's x down the main chart and the panes under it, hidden over the price axis
// and off the charts.
import { elem } from "../shell/elem";

export class CursorLine {
  readonly el = elem("div", { class: "xline" });

  constructor(
    private host: HTMLElement,
    private scaleWidth: () => number,
  ) {
    host.addEventListener("mousemove", this.move);
    host.addEventListener("mouseleave", this.hide);
  }

  private move = (event: MouseEvent) => {
    const x = event.clientX - this.host.getBoundingClientRect().left;
    const off = x < 0 || x > this.host.clientWidth - this.scaleWidth();
    this.el.style.display = off ? "none" : "block";
    this.el.style.left = `${x}px`;
  };

  private hide = () => {
    this.el.style.display = "none";
  };

  destroy(): void {
    this.host.removeEventListener("mousemove", this.move);
    this.host.removeEventListener("mouseleave", this.hide);
  }
}
