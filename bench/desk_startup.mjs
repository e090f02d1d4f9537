// Desktop start-up against its yardstick: bare_webengine (Qt WebEngine showing a trivial page)
// and vexdesk are started in turn, A B A B, on Qt's offscreen platform and on a real X window
// (a private Xvfb). For each start: the page's first contentful paint and load event after the
// process was started, where the page's time went, and the memory of the process with its web
// engine helpers once the page has settled.
// Usage: VEXDESK=<build>/vexdesk/vexdesk BARE_WEBENGINE=<build>/bench/bare_webengine \
//        node bench/desk_startup.mjs [pairs] [platforms, e.g. offscreen,xcb]
// With VEXDESK_BEFORE=<another build's vexdesk> that one runs in each round too (A B C A C B),
// so a change is measured against the build before it in the same minutes.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";
import { freePort } from "../tests/e2e/support/desk.mjs";

// puppeteer-core as the end-to-end tests install it.
const e2e = createRequire(new URL("../tests/e2e/package.json", import.meta.url));
const { default: puppeteer } = await import(e2e.resolve("puppeteer-core"));

const pairs = Number(process.argv[2] ?? 5);
const platforms = (process.argv[3] ?? "offscreen,xcb").split(",");
const programs = [
  { name: "bare", path: process.env.BARE_WEBENGINE && resolve(process.env.BARE_WEBENGINE), scheme: "bare://" },
  { name: "vexdesk", path: process.env.VEXDESK && resolve(process.env.VEXDESK), scheme: "vexdesk://" },
];
for (const p of programs) {
  if (!p.path) throw new Error("set VEXDESK and BARE_WEBENGINE");
}
if (process.env.VEXDESK_BEFORE) {
  programs.push({ name: "before", path: resolve(process.env.VEXDESK_BEFORE), scheme: "vexdesk://" });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, probe, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value) return value;
    } catch {}
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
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

// KiB of a field of /proc/<pid>/smaps_rollup (Rss, Pss), 0 for a process already gone.
function memoryKiB(pid, field) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// A private X server for the real-window runs.
async function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  const display = await until("Xvfb", () => /^\d+\n/.test(out) && `:${out.trim()}`, 10000);
  return { display, stop: () => child.kill("SIGTERM") };
}

async function measure(program, platform, display) {
  const base = mkdtempSync(join(tmpdir(), "desk-startup-"));
  const port = await freePort();
  const started = Date.now();
  const child = spawn(program.path, [], {
    cwd: base,
    env: {
      ...process.env,
      QT_QPA_PLATFORM: platform,
      ...(display ? { DISPLAY: display } : {}),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
    },
    stdio: ["ignore", "ignore", "ignore"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  let browser = null;
  try {
    browser = await until("the debugging port", () =>
      puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }),
    );
    const page = await until("the page", async () =>
      (await browser.pages()).find((p) => p.url().startsWith(program.scheme)),
    );
    await until("the load event", () =>
      page.evaluate(() => performance.getEntriesByType("navigation")[0]?.loadEventEnd > 0),
    );
    await until("the first paint", () =>
      page.evaluate(() => performance.getEntriesByName("first-contentful-paint").length > 0),
    );
    const t = await page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      return {
        origin: performance.timeOrigin,
        fetchStart: nav.fetchStart,
        responseEnd: nav.responseEnd,
        domContentLoaded: nav.domContentLoadedEventEnd,
        load: nav.loadEventEnd,
        paint: performance.getEntriesByName("first-contentful-paint")[0].startTime,
      };
    });
    // Let the page settle before reading memory.
    await sleep(1000);
    const all = [child.pid, ...descendants(child.pid)];
    const sum = (field) => all.reduce((total, pid) => total + memoryKiB(pid, field), 0) / 1024;
    return {
      program: program.name,
      navigation: t.origin + t.fetchStart - started,
      document: t.responseEnd - t.fetchStart,
      domContentLoaded: t.domContentLoaded - t.fetchStart,
      pageLoad: t.load - t.fetchStart,
      pagePaint: t.paint - t.fetchStart,
      load: t.origin + t.load - started,
      paint: t.origin + t.paint - started,
      pss: sum("Pss"),
      rss: sum("Rss"),
      processes: all.length,
    };
  } finally {
    if (browser) await browser.disconnect().catch(() => {});
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    await exited;
    clearTimeout(timer);
    rmSync(base, { recursive: true, force: true });
  }
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => {
  const s = sorted(values);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const spread = (values, digits = 0) => {
  const s = sorted(values);
  return `${median(values).toFixed(digits)} (${s[0].toFixed(digits)} to ${s.at(-1).toFixed(digits)})`;
};

const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(
  `load average at start: ${load}; ${pairs} rounds a platform, A = bare, B = vexdesk` +
    (programs.length > 2 ? ", C = vexdesk before (B and C swap every other round)" : ""),
);
for (const platform of platforms) {
  const xvfb = platform === "xcb" ? await startXvfb() : null;
  const runs = [];
  try {
    for (let i = 0; i < pairs; i++) {
      // The two vexdesk builds swap places every other round, so neither always follows the
      // bare engine.
      const round = i % 2 ? [programs[0], ...programs.slice(1).reverse()] : programs;
      for (const program of round) {
        const r = await measure(program, platform, xvfb?.display);
        runs.push(r);
        console.log(
          `${platform} ${r.program.padEnd(7)} paint ${r.paint.toFixed(0)} ms, load ${r.load.toFixed(0)} ms ` +
            `(navigation at ${r.navigation.toFixed(0)}, document ${r.document.toFixed(0)}, ` +
            `DOMContentLoaded ${r.domContentLoaded.toFixed(0)}, load ${r.pageLoad.toFixed(0)} after it), PSS ${r.pss.toFixed(1)} MiB, RSS ${r.rss.toFixed(1)} MiB ` +
            `(${r.processes} processes)`,
        );
      }
    }
  } finally {
    xvfb?.stop();
  }
  console.log(`\n${platform}: median (range) of ${pairs}`);
  const of = (name, key) => runs.filter((r) => r.program === name).map((r) => r[key]);
  const rows = [
    ["process start to first paint, ms", "paint", 0],
    ["process start to load event, ms", "load", 0],
    ["process start to navigation, ms", "navigation", 0],
    ["navigation to DOMContentLoaded, ms", "domContentLoaded", 0],
    ["navigation to load event, ms", "pageLoad", 0],
    ["navigation to first paint, ms", "pagePaint", 0],
    ["PSS with web engine processes, MiB", "pss", 1],
    ["RSS with web engine processes, MiB", "rss", 1],
  ];
  for (const [label, key, digits] of rows) {
    const a = of("bare", key);
    const column = (name) => {
      const b = of(name, key);
      return `${name} ${spread(b, digits).padEnd(24)} ratio ${(median(b) / median(a)).toFixed(2)}`;
    };
    console.log(
      `  ${label.padEnd(36)} bare ${spread(a, digits).padEnd(24)} ` +
        programs.slice(1).map((p) => column(p.name)).join("   "),
    );
  }
  console.log("");
}
