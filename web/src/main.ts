// Entry point of the front end. Until the workspace exists the page shows a start view.
import "./style.css";
import { installLinkBanner, isRemote, transport } from "./transport";

const workspace = document.getElementById("workspace");
if (workspace) {
  const view = document.createElement("section");
  view.className = "start-view";
  const title = document.createElement("h1");
  title.textContent = "Kestrune";
  const note = document.createElement("p");
  note.textContent = "The charts, panels and tools are not part of this build yet.";
  view.append(title, note);
  workspace.append(view);
}

if (isRemote) {
  // Nothing to send again after a reconnection until the workspace holds a view.
  installLinkBanner(transport, () => {});
}
