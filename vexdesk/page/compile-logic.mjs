// Compiles the page's rules (src/logic.ts, with the modules it imports) into one plain module
// for node's test runner.
// Usage: node compile-logic.mjs <output .mjs>
import { buildSync } from "esbuild";

const [output] = process.argv.slice(2);
buildSync({
  entryPoints: [new URL("src/logic.ts", import.meta.url).pathname],
  outfile: output,
  bundle: true,
  format: "esm",
  platform: "node",
  logLevel: "warning",
});
