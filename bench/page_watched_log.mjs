// Page: logging started on a log that is already big, and a log appended to fast. For each case,
// the slowest answer of the page while the log is watched, the peak resident memory of vexdesk's
// own process and of the page's renderer, when the last row appended shows in the console, and
// whether Stop still ends the scanner.
// Cases: a size in megabytes (a log of that size lies in out/ under the name typed before Start;
// five rows are appended one by one after the start), "writer" (a fresh log; 200 rows appended in
// one write every 100 ms for 15 s) or "rowwriter" (the same rows, each in a write of its own, as
// the scanner appends).
// Usage: VEXDESK=<build>/vexdesk/vexdesk TASKKILL=<build>/tools/taskkill \
//        node bench/page_watched_log.mjs [2 50 300 writer rowwriter ...]
import { appendFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { makeWorld, runningScanners, sleep, waitFor } from "../tests/e2e_page/support/page_env.mjs";
import { benchRow, memoryKib, mib, startSettledDesk, writeLog } from "./support/page_bench.mjs";

const cases = process.argv.slice(2);
if (cases.length === 0) cases.push("2", "50", "300", "writer");
// How long a case may run at most: a page that stays frozen ends it.
const kCap = Number(process.env.BENCH_CAP_S ?? 300) * 1000;
const kSettle = 3000;
const kWriterBatch = 200;
const kWriterEvery = 100;
const kWriterFor = 15000;
const kAppended = 5;

// The text the console shows for a row: the period, ", " and the other fields.
const printed = (row) => row.trimEnd().replace("\t", ", ");

async function runCase(name) {
  const world = makeWorld();
  const out = join(world.base, "out");
  mkdirSync(out);
  const logName = `watched-${name}.tsv`;
  const log = join(out, logName);
  const writer = name.endsWith("writer");
  if (!writer) writeLog(log, Number(name));
  const desk = await startSettledDesk(world);
  try {
    await desk.page.evaluate((text) => {
      const input = document.querySelector("header input");
      input.value = text;
      input.dispatchEvent(new Event("input"));
    }, logName);
    const idle = memoryKib(desk.child.pid);
    const peak = { ...idle };
    const sampler = setInterval(() => {
      const now = memoryKib(desk.child.pid);
      for (const key of Object.keys(peak)) peak[key] = Math.max(peak[key], now[key]);
    }, 100);

    await desk.page.evaluate(() => {
      window.benchLongTasks = [];
      new PerformanceObserver((list) => {
        for (const task of list.getEntries()) window.benchLongTasks.push(Math.round(task.duration));
      }).observe({ type: "longtask" });
    });
    await desk.page.evaluate(() => document.querySelector("#start").click());
    const started = Date.now();
    // The rows appended after the start, by another program's writes.
    let lastRow = "";
    let appended = 0;
    let appendsEnded = 0;
    const appending = (async () => {
      await sleep(1000);
      if (writer) {
        const until = Date.now() + kWriterFor;
        for (let next = Date.now(); next < until; next += kWriterEvery) {
          let batch = "";
          for (let i = 0; i < kWriterBatch; i++) {
            const row = benchRow(appended++);
            if (name === "rowwriter") appendFileSync(log, row);
            else batch += row;
          }
          if (batch) appendFileSync(log, batch);
          lastRow = benchRow(appended - 1);
          await sleep(Math.max(0, next + kWriterEvery - Date.now()));
        }
      } else {
        for (let i = 0; i < kAppended; i++) {
          lastRow = `シニア級${i + 1}月前半\t${900 + i}\t800\t700\t600\t500\t400\t好調\n`;
          appendFileSync(log, lastRow);
          appended++;
          await sleep(200);
        }
      }
      appendsEnded = Date.now();
    })();

    let slowest = 0;
    let slowestAt = 0;
    let shownAt = 0;
    let frozen = false;
    for (let probe = 1; !desk.crashed; probe++) {
      const asked = Date.now();
      const bound = Math.max(1000, kCap - (asked - started));
      const answered = await Promise.race([desk.page.evaluate(() => true), sleep(bound).then(() => false)]).catch(
        () => false,
      );
      const took = Date.now() - asked;
      if (took > slowest) [slowest, slowestAt] = [took, asked - started];
      if (!answered) {
        frozen = true;
        break;
      }
      if (Date.now() - started > kCap) break;
      if (appendsEnded && !shownAt && probe % 5 === 0) {
        const last = await desk.page.evaluate(() => {
          const list = document.querySelector(".console ul");
          const item = list?.lastElementChild?.querySelector("img") ? list.lastElementChild.previousElementSibling : list?.lastElementChild;
          return item?.textContent ?? "";
        });
        if (last === printed(lastRow)) shownAt = Date.now();
      }
      if (shownAt && Date.now() - shownAt > kSettle) break;
      await sleep(100);
    }
    await appending;

    let stopped = "not tried (the page did not answer)";
    if (!frozen && !desk.crashed) {
      await desk.page.evaluate(() => document.querySelector("#stop").click());
      stopped = await waitFor("the scanner's end", () => runningScanners(world).length === 0, 15000)
        .then(() => "the scanner ended")
        .catch(() => "the scanner still ran 15 s later");
    }
    clearInterval(sampler);
    const outcome =
      frozen || desk.crashed
        ? `the page ${desk.crashed ? "died" : `did not answer for ${Math.round((Date.now() - slowestAt - started) / 1000)} s`}`
        : await desk.page.evaluate(async () => {
            const charts = await window.tallivexCharts();
            const items = document.querySelectorAll(".console li");
            const longest = [...window.benchLongTasks].sort((a, b) => b - a).slice(0, 5);
            return (
              `${items.length} console items, first after the start line: ${JSON.stringify(items[2]?.textContent ?? "").slice(0, 120)}; ` +
              `${charts.line.labels.length} chart points; ${window.benchLongTasks.length} long tasks, the longest (ms) ${JSON.stringify(longest)}`
            );
          });
    console.log(
      `${writer ? `${name} (${appended} rows)` : `${name} MB`}: slowest page answer ${slowest} ms ` +
        `(${Math.round(slowestAt / 100) / 10} s after Start); last row in the console ` +
        `${shownAt ? `${shownAt - appendsEnded} ms after the last append` : "never"}; ` +
        `peak memory vexdesk ${mib(peak.desk)} MiB (idle ${mib(idle.desk)}), renderer ${mib(peak.renderer)} MiB ` +
        `(idle ${mib(idle.renderer)}), all ${mib(peak.tree)} MiB; Stop: ${stopped}; ${outcome}`,
    );
  } finally {
    await desk.stop();
    world.remove();
  }
}

for (const name of cases) await runCase(name);
