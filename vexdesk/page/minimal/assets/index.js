// Placeholder page: shows that the bridge works until the real page arrives.
import { listen } from "./host.js";

const output = document.getElementById("console");
let refreshes = 0;
listen("eventrefresh", () => {
  refreshes += 1;
  output.textContent = `eventrefresh ${refreshes}`;
});
