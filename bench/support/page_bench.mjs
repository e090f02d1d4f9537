// What the page benches share: a status log of real-looking rows, and the resident memory of
// vexdesk and of the web engine processes below it.
import { closeSync, openSync, readdirSync, readFileSync, writeSync } from "node:fs";
import { logHeader, logRow, startPageDesk, waitFor } from "../../tests/e2e_page/support/page_env.mjs";

const conditions = ["絶好調", "好調", "普通", "不調", "絶不調"];

// Row `i` of a long run: values that move, a period and a condition that cycle.
export function benchRow(i) {
  const v = 100 + (i % 1100);
  return `クラシック級${(i % 12) + 1}月前半\t${v}\t${v + 1}\t${v + 2}\t${v + 3}\t${v + 4}\t${i % 3000}\t${conditions[i % 5]}\n`;
}

// A log of real-looking rows, `megabytes` × 2^20 bytes or a little more.
export function writeLog(path, megabytes) {
  const file = openSync(path, "w");
  writeSync(file, logRow(logHeader));
  let chunk = "";
  let written = 0;
  for (let i = 0; written < megabytes * 1024 * 1024; i++) {
    const row = benchRow(i);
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

function parentsOfAll() {
  const parents = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Ended meanwhile.
    }
  }
  return parents;
}

const residentKib = (pid) =>
  Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);

// Resident memory in KiB of `pid` and every process below it: all of them (`tree`), vexdesk's
// own process (`desk`) and the page's renderer (`renderer`).
export function memoryKib(pid) {
  const parents = parentsOfAll();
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
  const comm = (member) => {
    try {
      return readFileSync(`/proc/${member}/comm`, "utf8").trim();
    } catch {
      return "";
    }
  };
  const engine = (member) => comm(member).startsWith("QtWebEngine");
  const kib = { tree: 0, desk: 0, renderer: 0 };
  for (const member of tree) {
    try {
      const rss = residentKib(member);
      kib.tree += rss;
      // A renderer is forked from the engine's zygote and keeps its command line.
      if (comm(member) === "vexdesk") kib.desk += rss;
      else if (engine(member) && engine(parents.get(member))) kib.renderer += rss;
    } catch {
      // Ended meanwhile.
    }
  }
  return kib;
}

// The tree's total alone, as the log-list bench reports it.
export const treeKib = (pid) => memoryKib(pid).tree;

export const mib = (kib) => Math.round(kib / 1024);

// vexdesk for `world` once its start-up stop has run and its charts are built; `crashed` turns
// true when the page's renderer dies.
export async function startSettledDesk(world) {
  const desk = await startPageDesk(world);
  desk.crashed = false;
  desk.page.on("error", () => (desk.crashed = true));
  try {
    await waitFor("the start-up stop", () => desk.page.evaluate(() => !document.querySelector(".console img.rotate")));
    await desk.page.evaluate(() => window.tallivexCharts());
  } catch (error) {
    await desk.stop();
    throw error;
  }
  return desk;
}
