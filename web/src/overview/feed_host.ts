// What the overview needs of the page around it: the back end's calls and events, the desktop flag, the
// user's time zone and whether the window is visible.
import type { Api } from "../transport/api";

export interface FeedHost {
  api: Api;
  listen: (event: string, handler: (payload: unknown) => void) => unknown;
  isDesktop: boolean;
  tz: () => string;
  visible: () => boolean;
}

// Only web addresses leave the page: in the desktop window through the back end, in a browser in a new
// window that cannot reach back to this one.
export function openLink(host: FeedHost, url: string): void {
  if (!/^https?:\/\//i.test(url.trim())) return;
  if (host.isDesktop) void host.api.openUrl(url.trim()).catch(() => {});
  else window.open(url.trim(), "_blank", "noopener,noreferrer");
}
