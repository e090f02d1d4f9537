// Page: a big status log chosen in the log list. For each size, how long the page takes at most to
// answer while it loads the log, the peak memory of vexdesk with all its web engine processes, and
// what the charts show afterwards (every row, a thinned set, or the log refused in the console).
// Usage: VEXDESK=<build>/vexdesk/vexdesk TASKKILL=<build>/tools/taskkill \
//        node bench/page_big_log.mjs [megabytes ...]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { makeWorld, sleep, waitFor } from "../tests/e2e_page/support/page_env.mjs";
import { startSettledDesk, treeKib, writeLog } from "./support/page_bench.mjs";

const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(2, 20, 200);
const kProbeBound = 120000;
const kSettle = 3000;
const kUnchanged = 20000;

for (const megabytes of sizes) {
  const world = makeWorld();
  mkdirSync(join(world.base, "out"));
  const name = `big-${megabytes}.tsv`;
  writeLog(join(world.base, "out", name), megabytes);
  const desk = await startSettledDesk(world);
  try {
    await desk.page.evaluate(() =>
      [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === "ログリスト").click(),
    );
    await waitFor("the log list", () => desk.page.evaluate(() => document.querySelectorAll(".logs tbody tr").length === 1));
    await sleep(500);
    const idle = treeKib(desk.child.pid);
    let peak = idle;
    const sampler = setInterval(() => (peak = Math.max(peak, treeKib(desk.child.pid))), 100);
    await desk.page.evaluate(() => {
      window.benchLongTasks = [];
      new PerformanceObserver((list) => {
        for (const task of list.getEntries()) window.benchLongTasks.push(Math.round(task.duration));
      }).observe({ type: "longtask" });
    });
    const chosen = Date.now();
    await desk.page.evaluate(() => document.querySelector(".logs tbody tr").cells[0].click());
    // Probes the page every 100 ms until the charts changed and then stayed so for a while, or
    // stayed as they were for long (a log refused); what they show is read only now and then,
    // since that read is work too.
    const shown = () =>
      desk.page.evaluate(async () => {
        const charts = await window.tallivexCharts();
        return charts.line.labels.length;
      });
    let slowest = 0;
    let last = 1;
    let settledSince = Date.now();
    for (let probe = 1; !desk.crashed && Date.now() - chosen < 600000; probe++) {
      const asked = Date.now();
      const answered = await Promise.race([desk.page.evaluate(() => true), sleep(kProbeBound).then(() => false)]).catch(
        () => false,
      );
      if (!answered) {
        desk.crashed = true;
        break;
      }
      slowest = Math.max(slowest, Date.now() - asked);
      if (probe % 20 === 0) {
        const points = await shown().catch(() => null);
        if (points === null) {
          desk.crashed = true;
          break;
        }
        if (points !== last) {
          last = points;
          settledSince = Date.now();
        } else if (Date.now() - settledSince > (points === 1 ? kUnchanged : kSettle)) {
          break;
        }
      }
      await sleep(100);
    }
    clearInterval(sampler);
    const outcome = desk.crashed
      ? "the page's renderer died"
      : await desk.page.evaluate(async () => {
          const charts = await window.tallivexCharts();
          [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === "コンソール").click();
          const lines = [...document.querySelectorAll(".console li")].map((li) => li.textContent).slice(1);
          return (
            `${charts.line.labels.length} points drawn; long tasks (ms): ${JSON.stringify(window.benchLongTasks)}; ` +
            `console: ${JSON.stringify(lines)}`
          );
        });
    console.log(
      `${megabytes} MB: slowest page answer ${slowest} ms; peak memory ${Math.round(peak / 1024)} MiB ` +
        `(${Math.round(idle / 1024)} MiB before the choice); ${outcome}`,
    );
  } finally {
    await desk.stop();
    world.remove();
  }
}
