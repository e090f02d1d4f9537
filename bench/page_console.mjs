// Page: time from a row appended to the status log to that row printed in the console panel of
// the real page (inotify, the watcher's read, the event over the page bridge, the DOM insert),
// and the sizes of the page's scripts and style sheet after Brotli, as they are embedded.
// Usage: VEXDESK=<build>/vexdesk/vexdesk TASKKILL=<build>/tools/taskkill \
//        PAGE_DIST=<build>/vexdesk/page-dist node bench/page_console.mjs [rows]
import { appendFileSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { makeWorld, runningScanners, sleep, startPageDesk, waitFor } from "../tests/e2e_page/support/page_env.mjs";

const rows = Number(process.argv[2] ?? 60);
const pageDist = process.env.PAGE_DIST ?? "build/vexdesk/page-dist";

function sizes() {
  const dir = join(pageDist, "assets");
  return readdirSync(dir)
    .filter((name) => /\.(js|css)$/.test(name))
    .map((name) => {
      const bytes = readFileSync(join(dir, name));
      const compressed = brotliCompressSync(bytes, {
        params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
      });
      return { name, bytes: bytes.length, brotli: compressed.length };
    });
}

const world = makeWorld();
const desk = await startPageDesk(world);
try {
  await waitFor("the start-up stop", () =>
    desk.page.evaluate(() => !document.querySelector(".console img.rotate")),
  );
  await desk.page.evaluate(() => document.querySelector("#start").click());
  await waitFor("the scanner", () => runningScanners(world).length === 1);
  const name = await desk.page.evaluate(() => document.querySelector("header input").value);
  const log = join(world.base, "out", name);
  // Every console item added from now on, with the moment it entered the document.
  await desk.page.evaluate(() => {
    window.benchPrinted = new Map();
    new MutationObserver((changes) => {
      const at = performance.timeOrigin + performance.now();
      for (const change of changes) {
        for (const node of change.addedNodes) window.benchPrinted.set(node.textContent, at);
      }
    }).observe(document.querySelector(".console ul"), { childList: true });
  });
  await sleep(1000);
  const latencies = [];
  for (let i = 0; i < rows; i++) {
    const period = `ベンチ${i}`;
    const appended = performance.timeOrigin + performance.now();
    appendFileSync(log, `${period}\t${100 + i}\t100\t100\t100\t100\t100\t普通\n`);
    const printed = await waitFor(`row ${i}`, () =>
      desk.page.evaluate((text) => window.benchPrinted.get(text), `${period}, ${100 + i}\t100\t100\t100\t100\t100\t普通`),
    );
    latencies.push(printed - appended);
    await sleep(250);
  }
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  console.log(`rows: ${rows}`);
  console.log(`append → console: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${latencies.at(-1).toFixed(1)} ms`);
} finally {
  await desk.stop();
  world.remove();
}
for (const { name, bytes, brotli } of sizes()) {
  console.log(`${name}: ${bytes} bytes, ${brotli} bytes after Brotli`);
}
