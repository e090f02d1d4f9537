// Page: a big status log chosen in the log list. For each size, how long the page takes at most to
// answer while it loads the log, the peak memory of vexdesk with all its web engine processes, and
// what the charts show afterwards (every row, a thinned set, or the log refused in the console).
// Usage: VEXDESK=<build>/vexdesk/vexdesk TASKKILL=<build>/tools/taskkill \
//        node bench/page_big_log.mjs [megabytes ...]
import { closeSync, mkdirSync, openSync, readdirSync, readFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { logHeader, logRow, makeWorld, sleep, startPageDesk, waitFor } from "../tests/e2e_page/support/page_env.mjs";

const sizes = process.argv.slice(2).map(Number);
if (sizes.length === 0) sizes.push(2, 20, 200);
const kProbeBound = 120000;
const kSettle = 3000;
const kUnchanged = 20000;

// A log of real-looking rows, `megabytes` × 2^20 bytes or a little more.
function writeLog(path, megabytes) {
  const file = openSync(path, "w");
  writeSync(file, logRow(logHeader));
  const conditions = ["絶好調", "好調", "普通", "不調", "絶不調"];
  let chunk = "";
  let written = 0;
  for (let i = 0; written < megabytes * 1024 * 1024; i++) {
    const v = 100 + (i % 1100);
    const row = `クラシック級${(i % 12) + 1}月前半\t${v}\t${v + 1}\t${v + 2}\t${v + 3}\t${v + 4}\t${i % 3000}\t${conditions[i % 5]}\n`;
    chunk += row;
    written += Buffer.byteLength(row);
    if (chunk.length > 65536) {
      writeSync(file, chunk);
      chunk = "";
    }
  }
  writeSync(file, chunk);
  closeSync(file);
}

// Resident memory of `pid` and every process below it, in KiB.
function treeKib(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Ended meanwhile.
    }
  }
  const tree = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [child, parent] of parents) {
      if (tree.has(parent) && !tree.has(child)) {
        tree.add(child);
        grew = true;
      }
    }
  }
  let total = 0;
  for (const member of tree) {
    try {
      total += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${member}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      // Ended meanwhile.
    }
  }
  return total;
}

for (const megabytes of sizes) {
  const world = makeWorld();
  mkdirSync(join(world.base, "out"));
  const name = `big-${megabytes}.tsv`;
  writeLog(join(world.base, "out", name), megabytes);
  const desk = await startPageDesk(world);
  let crashed = false;
  desk.page.on("error", () => (crashed = true));
  try {
    await waitFor("the start-up stop", () => desk.page.evaluate(() => !document.querySelector(".console img.rotate")));
    await desk.page.evaluate(() => window.tallivexCharts());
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
    for (let probe = 1; !crashed && Date.now() - chosen < 600000; probe++) {
      const asked = Date.now();
      const answered = await Promise.race([desk.page.evaluate(() => true), sleep(kProbeBound).then(() => false)]).catch(
        () => false,
      );
      if (!answered) {
        crashed = true;
        break;
      }
      slowest = Math.max(slowest, Date.now() - asked);
      if (probe % 20 === 0) {
        const points = await shown().catch(() => null);
        if (points === null) {
          crashed = true;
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
    const outcome = crashed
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
