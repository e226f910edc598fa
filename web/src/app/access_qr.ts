// The QR code of the phone-access link, built from the code's module matrix as SVG elements.
import qrcode from "qrcode-generator";
import { svgElem } from "../shell/elem";

const cell = 4;
const margin = 2;

export function accessQr(url: string): SVGElement {
  const code = qrcode(0, "M");
  code.addData(url);
  code.make();
  const count = code.getModuleCount();
  const size = count * cell + margin * 2;
  const dark: string[] = [];
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (code.isDark(row, col)) dark.push(`M${margin + col * cell} ${margin + row * cell}h${cell}v${cell}h-${cell}z`);
    }
  }
  return svgElem("svg", { viewBox: `0 0 ${size} ${size}`, width: "100%", "shape-rendering": "crispEdges", class: "access-qr" },
    svgElem("rect", { width: size, height: size, fill: "#ffffff" }),
    svgElem("path", { d: dark.join(""), fill: "#000000" }));
}
