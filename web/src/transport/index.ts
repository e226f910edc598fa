// The page's one transport, chosen when the script loads.
import { createApi, typedInvoke } from "./api";
import { browserHost } from "./host";
import { createTransport } from "./transport";

const transport = createTransport(browserHost());

export const { isDesktop, isFramed, isRemote, invoke, listen, linkState, onLinkState, setAccessCode, connectRemote, readAccessCode } =
  transport;
export const api = createApi(typedInvoke(invoke));
export { transport };
export { installLinkBanner } from "./banner";
export { venueNames, sourceLabel, maskAll, maskPerp, maskSpot } from "./venues";

connectRemote();
