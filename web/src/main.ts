// Entry point of the front end: the link banner in a browser, then the page's start-up.
import "./style.css";
import { startApp } from "./shell/startup";
import { installLinkBanner, isRemote, transport } from "./transport";

if (isRemote) {
  // After a reconnection the back end needs the view again; the chart view that holds it is not built yet.
  installLinkBanner(transport, () => {});
}
startApp(transport);
