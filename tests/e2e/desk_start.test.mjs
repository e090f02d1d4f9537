// Starting vexdesk as a user does: a second start while the first one logs, on a real X server
// with a tray and real clicks, and what a start prints on the terminal.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  makeWorld,
  runningScanners,
  scannerStarts,
  sleep,
  startPageDesk,
  startXvfb,
  waitFor,
} from "../e2e_page/support/page_env.mjs";
import { startDesk } from "./support/desk.mjs";

const TIMEOUT = 300000;
const kStartLine = /^ロギングを開始しました。プロセスは \d+ です$/;
const kStopped = "ロギングを停止しました";
// Where the test's tray sits, away from the window; its first icon is 24 x 24.
const tray = { x: 1500, y: 0 };
const icon = [String(tray.x + 12), String(tray.y + 12)];

const x = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });

// The ids of vexdesk's top-level windows (not Qt's 1 x 1 leader, which has no class line of its
// own, nor the docked tray icon, which is no child of the root).
function deskWindows(display) {
  return x(display, "xwininfo", ["-root", "-children"])
    .split("\n")
    .filter((line) => line.includes('"Tallivex": ("vexdesk"'))
    .map((line) => line.trim().split(" ")[0])
    .filter((id) => !/\b1x1\+/.test(x(display, "xwininfo", ["-id", id]).match(/-geometry (\S+)/)?.[1] ?? ""));
}

const viewable = (display, id) => x(display, "xwininfo", ["-id", id]).includes("Map State: IsViewable");

// vexdesk's windows on screen: the main window, the docked tray icon and any open menu.
function shownDeskWindows(display) {
  try {
    return x(display, "xdotool", ["search", "--onlyvisible", "--classname", "vexdesk"]).trim().split("\n").length;
  } catch {
    return 0; // none found
  }
}

// The top-level window holding the input focus; 0 while none does (or it went away meanwhile).
function focusedTop(display) {
  try {
    let id = Number(x(display, "xdotool", ["getwindowfocus", "-f"]).trim());
    for (;;) {
      const tree = x(display, "xwininfo", ["-id", String(id), "-tree"]);
      const root = Number(/Root window id: (0x[0-9a-f]+)/.exec(tree)[1]);
      const parent = Number(/Parent window id: (0x[0-9a-f]+)/.exec(tree)[1]);
      if (parent === root) return id;
      id = parent;
    }
  } catch {
    return 0;
  }
}

// The base folder's entries with their sizes and times, to see that nothing was touched.
function snapshot(folder) {
  const entries = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const stat = statSync(path);
      entries.push(`${path} ${stat.size} ${stat.mtimeMs} ${stat.ctimeMs}`);
      if (stat.isDirectory()) walk(path);
    }
  };
  walk(folder);
  return entries;
}

// The vexdesk inside the first one's process namespace (desk_in_namespace.sh runs it as the
// namespace's first process), so that both see the same scanners, as on a user's machine.
function deskPid(desk) {
  const children = readFileSync(`/proc/${desk.child.pid}/task/${desk.child.pid}/children`, "utf8").trim();
  return children.split(/\s+/)[0];
}

function secondStart(desk, world, env) {
  const started = Date.now();
  const child = spawn(
    "nsenter",
    ["--target", deskPid(desk), "--pid", "--mount", "--wd=" + world.base, process.env.VEXDESK_BINARY],
    {
      env: {
        ...process.env,
        PATH: `${world.bin}:${process.env.PATH}`,
        TMPDIR: world.temp,
        XDG_RUNTIME_DIR: "",
        FAKE_SCAN_DIR: world.scan,
        QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
        ...env,
      },
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const ended = new Promise((resolve) => child.once("exit", (code) => resolve({ code, ms: Date.now() - started })));
  return {
    // Bounded far above a start that only knocks: a start that loads a page of its own runs on.
    async end() {
      const timer = setTimeout(() => child.kill("SIGKILL"), 30000);
      const result = await ended;
      clearTimeout(timer);
      return { ...result, output };
    },
  };
}

const consoleLines = (desk) =>
  desk.page.evaluate(() =>
    [...document.querySelectorAll(".console li")].filter((li) => !li.querySelector("img")).map((li) => li.textContent),
  );

test("a second start brings the logging window back and ends", { timeout: TIMEOUT }, async (t) => {
  const { xvfb, display } = await startXvfb("1920x1200x24");
  const trayProcess = spawn(process.env.XEMBED_TRAY, [String(tray.x), String(tray.y)], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "ignore"],
  });
  let trayOut = "";
  trayProcess.stdout.on("data", (chunk) => (trayOut += chunk));
  const world = makeWorld();
  const env = { DISPLAY: display, QT_QPA_PLATFORM: "xcb", DBUS_SESSION_BUS_ADDRESS: undefined };
  const desk = await startPageDesk(world, env);
  t.after(async () => {
    await desk.stop();
    trayProcess.kill("SIGTERM");
    xvfb.kill("SIGTERM");
    world.remove();
  });
  await waitFor("the tray icon", () => trayOut.includes("docked 0x"), 60000);
  await waitFor("the window", () => deskWindows(display).some((id) => viewable(display, id)), 60000);
  const [window] = deskWindows(display);

  // Logging runs in the first window.
  await waitFor("the start-up stop", () => desk.page.evaluate(() => !document.querySelector("#start").disabled));
  await desk.page.evaluate(() => document.querySelector("#start").click());
  await waitFor("the scanner", () => runningScanners(world).length === 1);
  const [scanner] = runningScanners(world);
  const starts = scannerStarts(world);

  for (const hidden of [true, false]) {
    if (hidden) {
      // To the tray: its menu by a single click on the icon, its fourth item 隠す by keys.
      const shown = shownDeskWindows(display);
      x(display, "xdotool", ["mousemove", ...icon, "click", "1"]);
      await waitFor("the tray menu", () => shownDeskWindows(display) > shown);
      x(display, "xdotool", ["key", "--delay", "50", "Down", "Down", "Down", "Down", "Return"]);
      await waitFor("the window to hide", () => !viewable(display, window));
    }
    const before = snapshot(world.base);
    const second = await secondStart(desk, world, env).end();
    assert.equal(second.code, 0, second.output);
    console.log(`second start (window ${hidden ? "hidden" : "shown"}) ended after ${second.ms} ms`);
    await waitFor("the window back", () => viewable(display, window));
    await waitFor("the focus on it", () => focusedTop(display) === Number(window));
    assert.deepEqual(deskWindows(display), [window]);
    await sleep(1000);
    assert.deepEqual(runningScanners(world), [scanner]);
    assert.deepEqual(scannerStarts(world), starts);
    assert.deepEqual(snapshot(world.base), before);
    assert.equal((await consoleLines(desk)).filter((line) => kStartLine.test(line)).length, 1);
    assert.ok(!(await consoleLines(desk)).includes(kStopped));
  }
});

test("the terminal of a start shows no web engine context dump", { timeout: TIMEOUT }, async () => {
  const dump = ["qt.webenginecontext", "GL Type", "Init Parameters"];
  const quiet = { QT_LOGGING_RULES: undefined, QT_LOGGING_CONF: undefined, XDG_CONFIG_HOME: "/nonexistent" };
  const cases = [
    { name: "no rules of the user", env: quiet, shown: false },
    { name: "the user's own rules", env: { ...quiet, QT_LOGGING_RULES: "qt.webenginecontext.info=true" }, shown: true },
  ];
  for (const { name, env, shown } of cases) {
    const desk = await startDesk({ env });
    try {
      // The dump comes as the web engine starts, before the page has loaded.
      await sleep(1000);
      const output = desk.output();
      for (const text of dump) assert.equal(output.includes(text), shown, `${name}: ${text} in\n${output}`);
    } finally {
      await desk.stop();
    }
  }
});
