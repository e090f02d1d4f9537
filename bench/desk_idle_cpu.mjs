// What vexdesk costs while nothing but the console's turning icon moves: the CPU share (% of one
// core) of vexdesk and every process below it (the web engine's zygotes and renderer; the
// scanner and its children left out, they are the work), and beside it the X server's, for
// vexdesk in a real window on a private Xvfb, whose GL is Mesa's software rasteriser. States, in
// this order, each after a settling pause: idle with the console in front, logging (the tests'
// stand-in scanner runs and the icon turns) with the console in front, logging with the log list
// in front, and idle again after Stop.
// Usage: VEXDESK=<build>/vexdesk/vexdesk TASKKILL=<build>/tools/taskkill \
//        node bench/desk_idle_cpu.mjs [seconds a state] [rounds]
// Environments (BENCH_ENVS, comma separated, default "run,tests"): "run" as scripts/run starts
// the program (no Chromium flags; as root the sandbox off through QTWEBENGINE_DISABLE_SANDBOX),
// "tests" with the tests' QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu". BENCH_SET=
// "NAME=value ..." adds the "run" environment with those variables too. With
// VEXDESK_BEFORE=<another build's vexdesk> that build runs in every round too, in turn with this
// one. BENCH_TRAY=<build>/tests/xembed_tray puts the tests' system tray on the display, where
// vexdesk docks its tray icon, and counts the tray's CPU apart. BENCH_THREADS=1 lists the busiest threads of each state, and for vexdesk's own unnamed
// threads the call they wait in (the event poller sleeps in clock_nanosleep, the log watcher in
// poll).
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { makeWorld, runningScanners, sleep, startDeskOnX, waitFor } from "../tests/e2e_page/support/page_env.mjs";

const seconds = Number(process.argv[2] ?? 10);
const rounds = Number(process.argv[3] ?? 1);
const kSettleMs = 3000;
const showThreads = process.env.BENCH_THREADS === "1";

const builds = [{ name: "now", binary: resolve(process.env.VEXDESK_BINARY) }];
if (process.env.VEXDESK_BEFORE) builds.push({ name: "before", binary: resolve(process.env.VEXDESK_BEFORE) });

const environments = {
  run: { QTWEBENGINE_CHROMIUM_FLAGS: undefined, QTWEBENGINE_DISABLE_SANDBOX: "1" },
  tests: { QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu" },
};
if (process.env.BENCH_SET) {
  environments.set = { ...environments.run };
  for (const pair of process.env.BENCH_SET.split(" ").filter(Boolean)) {
    const at = pair.indexOf("=");
    environments.set[pair.slice(0, at)] = pair.slice(at + 1);
  }
}
const chosen = (process.env.BENCH_ENVS ?? "run,tests")
  .split(",")
  .filter(Boolean)
  .concat(process.env.BENCH_SET ? ["set"] : []);

// The x86-64 calls a thread of vexdesk's own may wait in, by number (/proc/<pid>/task/<tid>/syscall).
const kWaits = { 0: "read", 7: "poll", 202: "futex", 230: "clock_nanosleep", 232: "epoll_wait", 271: "ppoll" };

const read = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null; // Ended meanwhile.
  }
};
// Name and parent of a process from its stat line.
const statOf = (pid) => {
  const text = read(`/proc/${pid}/stat`);
  if (!text) return null;
  return { comm: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")), ppid: Number(text.slice(text.lastIndexOf(")") + 2).split(" ")[1]) };
};
// Nanoseconds a thread has run (the first field of schedstat: finer than stat's clock ticks).
const ranNs = (pid, tid) => Number(read(`/proc/${pid}/task/${tid}/schedstat`)?.split(" ")[0] ?? 0);

// What a process of the tree is: vexdesk, or the web engine's process type (a renderer is forked
// from a zygote and keeps its command line, so it is the zygote's child).
function kindOf(pid, stat, parentKind) {
  if (!stat.comm.startsWith("QtWebEngine")) return stat.comm;
  if (parentKind === "zygote") return "renderer";
  return /--type=([a-z-]+)/.exec(read(`/proc/${pid}/cmdline`) ?? "")?.[1] ?? "engine";
}

// Every thread below `root` (the scanner's subtree left out) and of `extra` (pid: kind), with
// the nanoseconds it has run.
function sample(root, extra) {
  const children = new Map();
  const stats = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    const stat = statOf(name);
    if (!stat) continue;
    stats.set(Number(name), stat);
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(name));
  }
  const threads = new Map();
  const add = (pid, kind) => {
    for (const tid of readdirSync(`/proc/${pid}/task`, { throwIfNoEntry: false }) ?? []) {
      const comm = read(`/proc/${pid}/task/${tid}/comm`)?.trim() ?? "";
      let name = `${kind}:${Number(tid) === pid ? "main" : comm}`;
      if (kind === "vexdesk" && comm === "vexdesk" && Number(tid) !== pid) {
        const call = Number(read(`/proc/${pid}/task/${tid}/syscall`)?.split(" ")[0]);
        name += ` (${kWaits[call] ?? `call ${call}`})`;
      }
      threads.set(`${pid}/${tid}`, { kind, name, ns: ranNs(pid, tid), tree: !(pid in extra) });
    }
  };
  const walk = (pid, parentKind) => {
    const stat = stats.get(pid);
    // The stand-in scanner and the sleeps it leaves behind are the work, not vexdesk.
    if (!stat || stat.comm === "vexscan" || stat.comm === "sleep") return;
    const kind = kindOf(pid, stat, parentKind);
    add(pid, kind);
    for (const child of children.get(pid) ?? []) walk(child, kind);
  };
  walk(root, "");
  for (const [pid, kind] of Object.entries(extra)) add(Number(pid), kind);
  return threads;
}

// CPU share over `ms` in % of one core: the tree's total, by kind, and the busiest threads.
async function cpuShare(root, extra, ms) {
  const before = sample(root, extra);
  const started = process.hrtime.bigint();
  await sleep(ms);
  const after = sample(root, extra);
  const elapsedNs = Number(process.hrtime.bigint() - started);
  const percent = (ns) => (100 * ns) / elapsedNs;
  const byKind = {};
  const byThread = [];
  let total = 0;
  for (const [key, thread] of after) {
    const ns = thread.ns - (before.get(key)?.ns ?? 0);
    if (thread.tree) total += ns;
    byKind[thread.kind] = (byKind[thread.kind] ?? 0) + ns;
    if (ns > 0) byThread.push({ name: thread.name, ns });
  }
  byThread.sort((a, b) => b.ns - a.ns);
  return {
    total: percent(total),
    byKind: Object.entries(byKind).map(([kind, ns]) => [kind, percent(ns)]),
    threads: byThread.slice(0, 10).map((t) => `${t.name} ${percent(t.ns).toFixed(2)}`),
  };
}

const busy = (desk) => desk.page.evaluate(() => !!document.querySelector(".console li img.rotate"));
const chooseTab = (desk, label) =>
  desk.page.evaluate((text) => {
    [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === text).click();
  }, label);

async function measure(build, envName) {
  const world = makeWorld();
  const screen = await startDeskOnX(world, { env: { VEXDESK_BINARY: build.binary, ...environments[envName] } });
  const { desk } = screen;
  const extra = { [screen.xvfb.pid]: "X server" };
  let tray = null;
  if (process.env.BENCH_TRAY) {
    tray = spawn(process.env.BENCH_TRAY, ["1100", "0"], { env: { ...process.env, DISPLAY: screen.display }, stdio: ["ignore", "pipe", "ignore"] });
    let said = "";
    tray.stdout.on("data", (chunk) => (said += chunk));
    await waitFor("the tray icon", () => said.includes("docked 0x"), 60000);
    extra[tray.pid] = "tray";
  }
  const states = [];
  const state = async (name) => {
    await sleep(kSettleMs);
    states.push({ name, ...(await cpuShare(desk.child.pid, extra, seconds * 1000)) });
  };
  try {
    await waitFor("the start-up stop", async () => !(await busy(desk)));
    await state("idle, console in front");
    await desk.page.evaluate(() => document.querySelector("#start").click());
    await waitFor("the scanner", () => runningScanners(world).length === 1);
    await waitFor("the turning icon", () => busy(desk));
    await state("logging, console in front");
    await chooseTab(desk, "ログリスト");
    await state("logging, log list in front");
    await chooseTab(desk, "コンソール");
    await desk.page.evaluate(() => document.querySelector("#stop").click());
    await waitFor("the scanner to end", () => runningScanners(world).length === 0);
    await waitFor("the icon to go", async () => !(await busy(desk)));
    await state("idle after Stop, console in front");
  } finally {
    tray?.kill();
    await screen.stop();
    world.remove();
  }
  return states;
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const cores = readdirSync("/sys/devices/system/cpu").filter((n) => /^cpu\d+$/.test(n)).length;
console.log(`${cores} cores; load average at start: ${load()}`);
console.log(
  `${seconds} s a state after ${kSettleMs / 1000} s of settling; % of one core: vexdesk with its web engine ` +
    `processes (by process), and the X server apart\n`,
);
for (let round = 0; round < rounds; round++) {
  for (const envName of chosen) {
    const order = round % 2 ? [...builds].reverse() : builds;
    for (const build of order) {
      const states = await measure(build, envName);
      for (const s of states) {
        const apart = ["X server", "tray"];
        const kinds = s.byKind
          .filter(([kind, p]) => !apart.includes(kind) && p >= 0.05)
          .map(([kind, p]) => `${kind} ${p.toFixed(1)}`)
          .join(", ");
        const others = s.byKind
          .filter(([kind]) => apart.includes(kind))
          .map(([kind, p]) => `${kind} ${p.toFixed(1)} %`)
          .join(", ");
        console.log(
          `${envName.padEnd(5)} ${build.name.padEnd(6)} ${s.name.padEnd(34)} ${s.total.toFixed(2).padStart(6)} %` +
            `  (${kinds}); ${others}`,
        );
        if (showThreads) console.log(`      busiest threads: ${s.threads.join(", ")}`);
      }
      console.log(`      load average: ${load()}`);
    }
  }
}
