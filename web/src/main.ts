// Entry point of the front end: the link banner in a browser, then the page's start-up.
import "./style.css";
import { startApp } from "./app/startup";
import { installLinkBanner, isRemote, transport } from "./transport";

let resync = () => {};
if (isRemote) installLinkBanner(transport, () => resync());
resync = startApp(transport);
