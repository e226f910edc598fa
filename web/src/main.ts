// Entry point of the front end; the workspace is mounted here.
const root = document.getElementById("app");
if (root) {
  root.textContent = "Kestrune";
}
