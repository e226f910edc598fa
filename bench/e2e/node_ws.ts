// The ws client as Node itself loads it from the front end's packages: the dev server's resolution hands a
// file outside web/ the browser stub of the package instead.
import { createRequire } from "node:module";
import { join } from "node:path";
import type WebSocketClass from "ws";
import { webDir } from "../../web/tests/e2e/browser";

export const WebSocket = createRequire(join(webDir, "package.json"))("ws") as typeof WebSocketClass;
export type WebSocket = WebSocketClass;
