// A coin's round icon: its first letter, replaced by DefiLlama's protocol icon once that has loaded.
import { elem } from "../shell/elem";

const iconBase = "https://icons.llamao.fi/icons/protocols/";

export const iconUrl = (slug: string) => `${iconBase}${encodeURIComponent(slug)}?w=48&h=48`;

export function coinIcon(slug: string, coin: string, size: number): HTMLElement {
  const badge = elem("span", {
    class: "ul-icon",
    style: { width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.45)}px` },
    text: coin.replace(/^\$/, "").slice(0, 1).toUpperCase(),
  });
  if (slug === "") return badge;
  const image = elem("img", { alt: "", width: size, height: size });
  image.addEventListener("load", () => badge.replaceChildren(image));
  image.src = iconUrl(slug);
  return badge;
}
