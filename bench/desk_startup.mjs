// Desktop start-up: time from starting vexdesk to the page's load event, and resident memory
// with the page loaded, on Qt's offscreen platform.
// Usage: VEXDESK=<build>/vexdesk/vexdesk node bench/desk_startup.mjs [runs]
import { readFileSync, readdirSync } from "node:fs";
import { startDesk } from "../tests/e2e/support/desk.mjs";

const runs = Number(process.argv[2] ?? 5);

function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => (all.push(c), walk(c)));
  walk(pid);
  return all;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = [];
for (let i = 0; i < runs; i++) {
  const desk = await startDesk();
  try {
    const loadEnd = await desk.page.evaluate(
      () => performance.timeOrigin + performance.getEntriesByType("navigation")[0].loadEventEnd,
    );
    // Let the page settle before reading memory.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const main = rssKiB(desk.child.pid);
    const total = [desk.child.pid, ...descendants(desk.child.pid)].reduce((sum, p) => {
      try {
        return sum + rssKiB(p);
      } catch {
        return sum;
      }
    }, 0);
    results.push({ loadMs: loadEnd - desk.started, mainMiB: main / 1024, totalMiB: total / 1024,
      processes: 1 + descendants(desk.child.pid).length });
  } finally {
    await desk.stop();
  }
}
for (const r of results) {
  console.log(
    `load ${r.loadMs.toFixed(0)} ms  rss vexdesk ${r.mainMiB.toFixed(1)} MiB  with web engine ${r.totalMiB.toFixed(1)} MiB (${r.processes} processes)`,
  );
}
console.log(
  `median of ${runs}: load ${median(results.map((r) => r.loadMs)).toFixed(0)} ms, ` +
    `rss vexdesk ${median(results.map((r) => r.mainMiB)).toFixed(1)} MiB, ` +
    `with web engine processes ${median(results.map((r) => r.totalMiB)).toFixed(1)} MiB`,
);
