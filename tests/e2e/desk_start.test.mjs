// Starting and closing vexdesk as a user does: a second start while the first one logs, on a
// real X server with a tray and real clicks; starts from a terminal and from a launcher meeting at
// one window; what a start prints on the terminal; another user of the machine in the way of the
// start's claim; closing the window while lookups hang.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  chownSync,
  lchownSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
} from "node:fs";
import { tmpdir, userInfo } from "node:os";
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
  worldEnv,
} from "../e2e_page/support/page_env.mjs";
import { ownHome, startDesk, testUser, until } from "./support/desk.mjs";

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

// A start of vexdesk run by `command` with `args` and `env` added to the environment: its exit
// code, what it printed and how long it ran. Bounded far above a start that only knocks: a start
// that loads a page of its own runs on.
async function startOnce(command, args, env) {
  const started = Date.now();
  const child = spawn(command, args, {
    env: { ...process.env, QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const timer = setTimeout(() => child.kill("SIGKILL"), 30000);
  const code = await new Promise((resolve) => child.once("exit", (c) => resolve(c)));
  clearTimeout(timer);
  return { code, output, ms: Date.now() - started };
}

// A second start in the first one's namespace and folders.
function secondStart(desk, world, env) {
  return startOnce(
    "nsenter",
    ["--target", deskPid(desk), "--pid", "--mount", "--wd=" + world.base, process.env.VEXDESK_BINARY],
    { ...worldEnv(world), ...env },
  );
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
    const second = await secondStart(desk, world, env);
    assert.equal(second.code, 0, second.output);
    console.log(`second start (window ${hidden ? "hidden" : "shown"}) ended after ${second.ms} ms`);
    await waitFor("the window back", () => viewable(display, window));
    await waitFor("the focus on it", () => focusedTop(display) === Number(window));
    // The tray menu's window may linger unmapped once it closed: only shown windows count.
    assert.deepEqual(
      deskWindows(display).filter((id) => viewable(display, id)),
      [window],
    );
    await sleep(1000);
    assert.deepEqual(runningScanners(world), [scanner]);
    assert.deepEqual(scannerStarts(world), starts);
    assert.deepEqual(snapshot(world.base), before);
    assert.equal((await consoleLines(desk)).filter((line) => kStartLine.test(line)).length, 1);
    assert.ok(!(await consoleLines(desk)).includes(kStopped));
  }
});

// A start of vexdesk with `env` in place of the test's environment, `home` as the user's home,
// run until it ends or its own window shows beside `window`; then ended. Its exit code and how
// many of vexdesk's windows were shown at the end.
async function startBeside(display, window, home, cwd, env) {
  const started = Date.now();
  const child = spawn(ownHome, [home, process.env.VEXDESK_BINARY], {
    cwd,
    env: { ...process.env, QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.once("exit", (c) => resolve(c)));
  // A window may go away between the listing and the look at it: look again.
  const shown = async () => {
    for (;;) {
      try {
        return deskWindows(display).filter((id) => viewable(display, id));
      } catch {
        await sleep(100);
      }
    }
  };
  const end = Date.now() + 30000;
  while (child.exitCode === null && child.signalCode === null && Date.now() < end) {
    if ((await shown()).some((id) => id !== window)) break;
    await sleep(100);
  }
  const windows = (await shown()).length;
  child.kill("SIGKILL");
  const code = await exited;
  return { code, windows, output, ms: Date.now() - started };
}

// Each start is of the same user, from wherever a user starts it: a terminal after `su -` or ssh
// has no runtime folder, a desktop launcher has one; either may come with its own temporary
// folder, cache folder or home. Wherever each one would put things, the later start finds the
// running window and hands over to it. Where the runtime folder is of no use (a relative one,
// which names no fixed place), the cache folder and the home are all that tell two starts apart.
// Eight pairs of starts: longer than one start is given.
test("starts from different environments meet at one window", { timeout: 2 * TIMEOUT }, async (t) => {
  const { xvfb, display } = await startXvfb("1280x1024x24");
  const m = mkdtempSync(join(tmpdir(), "vexdesk-meet-"));
  t.after(() => {
    xvfb.kill("SIGTERM");
    rmSync(m, { recursive: true, force: true });
  });
  const own = (name) => {
    mkdirSync(join(m, name), { mode: 0o700 });
    return join(m, name);
  };
  const home = own("home");
  const base = own("base");
  // Every variable named, so that none comes from the test's own environment.
  const usual = { XDG_RUNTIME_DIR: undefined, TMPDIR: own("temp"), XDG_CACHE_HOME: own("cache"), HOME: home };
  const cases = [
    { name: "XDG_RUNTIME_DIR", a: {}, b: { XDG_RUNTIME_DIR: own("run") } },
    { name: "TMPDIR", a: {}, b: { TMPDIR: own("temp2") } },
    {
      name: "XDG_CACHE_HOME",
      a: { XDG_RUNTIME_DIR: "run" },
      b: { XDG_RUNTIME_DIR: "run", XDG_CACHE_HOME: own("cache2") },
    },
    {
      name: "HOME",
      a: { XDG_RUNTIME_DIR: "run", XDG_CACHE_HOME: undefined },
      b: { XDG_RUNTIME_DIR: "run", XDG_CACHE_HOME: undefined, HOME: own("home2") },
    },
  ];
  const onScreen = { DISPLAY: display, QT_QPA_PLATFORM: "xcb", DBUS_SESSION_BUS_ADDRESS: undefined };
  const met = [];
  for (const { name, a, b } of cases) {
    for (const [first, second, order] of [
      [a, b, "one way"],
      [b, a, "the other way"],
    ]) {
      const what = `${name}, ${order}`;
      const desk = await startDesk({ cwd: base, home, env: { ...usual, ...first, ...onScreen } });
      try {
        await waitFor(what, () => deskWindows(display).some((id) => viewable(display, id)), 60000);
        const [window] = deskWindows(display).filter((id) => viewable(display, id));
        const later = await startBeside(display, window, home, base, { ...usual, ...second, ...onScreen });
        const { code, windows } = later;
        met.push({ what, code, windows, firstShown: viewable(display, window) });
        t.diagnostic(`${what}: the later start ended after ${later.ms} ms with ${code} ${later.output}`);
      } finally {
        await desk.stop();
      }
    }
  }
  // The whole table at once: which starts met and which did not.
  assert.deepEqual(
    met,
    met.map(({ what }) => ({ what, code: 0, windows: 1, firstShown: true })),
  );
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

// Xvfb's GL is Mesa's software rasteriser: there the web view draws through Qt Quick's software
// scene graph (which the engine reports as not its supported backend, and runs without GL), unless
// the user chose a scene graph or its graphics API. The engine's context dump tells which.
test("on a software rasteriser the web view draws without GL unless the user chose", { timeout: TIMEOUT }, async (t) => {
  const { xvfb, display } = await startXvfb("1280x1024x24");
  t.after(() => xvfb.kill());
  const onScreen = {
    DISPLAY: display,
    QT_QPA_PLATFORM: "xcb",
    QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox",
    QT_LOGGING_RULES: "qt.webenginecontext.info=true",
  };
  const cases = [
    { name: "nothing chosen", env: {}, glPath: false },
    { name: "the user's scene graph", env: { QT_QUICK_BACKEND: "rhi" }, glPath: true },
    { name: "the user's graphics API", env: { QSG_RHI_BACKEND: "opengl" }, glPath: true },
  ];
  for (const { name, env, glPath } of cases) {
    const desk = await startDesk({ env: { ...onScreen, ...env } });
    try {
      const output = await until("the engine's context dump", () => /Init Parameters:[^]*\n\n/.test(desk.output()) && desk.output(), 30000);
      assert.match(output, new RegExp(`Using Supported QSG Backend: ${glPath ? "yes" : "no"}`), `${name}:\n${output}`);
      assert.match(output, new RegExp(`use-gl ${glPath ? "desktop" : "disabled"}`), `${name}:\n${output}`);
    } finally {
      await desk.stop();
    }
  }
});

const nobody = 65534;

// Another user's program at `folder`: it holds the claim's lock, listens on the claim's socket
// (bound there before it became nobody) and answers every knock as vexdesk would. Prints
// "listening", then "knocked" for each knock.
const foreignAnswer = `
import fcntl, os, socket, sys
folder = sys.argv[1]
os.makedirs(folder, mode=0o700, exist_ok=True)
lock = open(os.path.join(folder, "instance.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(os.path.join(folder, "instance.socket"))
os.setgroups([])
os.setgid(${nobody})
os.setuid(${nobody})
server.listen(8)
print("listening", flush=True)
while True:
    knock, _ = server.accept()
    print("knocked", flush=True)
    try:
        knock.sendall(b"shown\\n")
    except OSError:
        pass  # the knocker did not wait for the answer
    knock.close()
`;

// The claim goes to the cache folder in the user's home, or to the runtime folder where another
// user stands in the way there; a second start always finds the first and hands over to it.
test("another user can neither take the claim nor answer for it", { timeout: TIMEOUT }, async (t) => {
  if (process.getuid() !== 0) {
    t.skip("needs root to act as another user");
    return;
  }
  // The test's stand-in for the user's home, as vexdesk sees it and as this test does.
  const homeCache = join(userInfo().homedir, ".cache");
  const cases = [
    {
      name: "another user's folder where Qt puts the runtime folder",
      lay: (m) => {
        mkdirSync(join(m, "shared", "runtime-root"), { mode: 0o700 });
        chownSync(join(m, "shared", "runtime-root"), nobody, nobody);
        return { XDG_RUNTIME_DIR: undefined };
      },
    },
    {
      name: "another user's link there, to a folder of the user",
      lay: (m) => {
        symlinkSync(join(m, "mine"), join(m, "shared", "runtime-root"));
        lchownSync(join(m, "shared", "runtime-root"), nobody, nobody);
        return { XDG_RUNTIME_DIR: undefined };
      },
    },
    {
      name: "another user's folder named as the runtime folder",
      lay: (m) => {
        mkdirSync(join(m, "shared", "theirs"), { mode: 0o700 });
        chownSync(join(m, "shared", "theirs"), nobody, nobody);
        return { XDG_RUNTIME_DIR: join(m, "shared", "theirs") };
      },
    },
    {
      name: "another user's program answering in the runtime folder",
      lay: (m, foreign) => {
        foreign.push(join(m, "run", "vexdesk"));
        return { XDG_RUNTIME_DIR: join(m, "run") };
      },
      knocks: 1,
    },
    {
      name: "another user's program answering in the home's cache folder",
      lay: (m, foreign) => {
        foreign.push(join(m, "home", ".cache", "vexdesk"));
        return { XDG_RUNTIME_DIR: join(m, "run") };
      },
      claimIn: "run",
      knocks: 2,
    },
    {
      name: "no one in the way, the runtime folder the home's cache folder itself",
      lay: () => ({ XDG_RUNTIME_DIR: homeCache }),
    },
  ];
  for (const { name, lay, claimIn = join("home", ".cache"), knocks } of cases) {
    // m/shared is open to all as /tmp is; m/mine, m/run, m/home and the cache folder are the user's.
    const m = mkdtempSync(join(tmpdir(), "vexdesk-claim-"));
    mkdirSync(join(m, "shared"));
    chmodSync(join(m, "shared"), 0o1777);
    for (const own of ["mine", "run", "cache", "home"]) mkdirSync(join(m, own), { mode: 0o700 });
    const home = join(m, "home");
    const foreignAt = [];
    const env = { TMPDIR: join(m, "shared"), XDG_CACHE_HOME: join(m, "cache"), ...lay(m, foreignAt) };
    let foreign;
    let foreignOut = "";
    if (foreignAt.length) {
      foreign = spawn("python3", ["-c", foreignAnswer, foreignAt[0]], { stdio: ["ignore", "pipe", "inherit"] });
      foreign.stdout.on("data", (chunk) => (foreignOut += chunk));
      await until("the foreign program", () => foreignOut.includes("listening"), 10000);
    }
    let desk;
    try {
      desk = await startDesk({ env, home });
      assert.ok(!desk.output().includes("cannot make sure it runs only once"), `${name}:\n${desk.output()}`);
      // The claim lies where it should; nothing went into the folder the link leads to.
      assert.ok(statSync(join(m, claimIn, "vexdesk", "instance.socket")).isSocket(), name);
      assert.deepEqual(readdirSync(join(m, "mine")), [], name);
      const startAgain = () =>
        startOnce(ownHome, [home, process.env.VEXDESK_BINARY], { QT_QPA_PLATFORM: "offscreen", ...env });
      const second = await startAgain();
      assert.equal(second.code, 0, `${name}:\n${second.output}`);
      t.diagnostic(`${name}: the second start handed over after ${second.ms} ms`);
      if (foreign) {
        assert.equal(foreignOut.match(/knocked/g)?.length, knocks, name);
        // Once the other user's program has gone, its folder is free, and a start still finds
        // the user's program where it runs.
        foreign.kill();
        await new Promise((resolve) => foreign.once("exit", resolve));
        const third = await startAgain();
        assert.equal(third.code, 0, `${name}, the other program gone:\n${third.output}`);
      }
    } finally {
      await desk?.stop();
      foreign?.kill();
      rmSync(m, { recursive: true, force: true });
    }
  }
});

// A user's start where the runtime folder cannot be searched: another user made the one Qt would
// take first (no runtime folder set, as in a console), or `su user` from root kept root's. The
// user's own start does not abort: it claims in the home's cache folder, and a second start of
// theirs hands over to it. Run as an ordinary user: root may search any folder.
test("a runtime folder the user cannot search does not stop a start", { timeout: TIMEOUT }, async (t) => {
  if (process.getuid() !== 0) {
    t.skip("needs root to act as two users");
    return;
  }
  const user = testUser();
  const cases = [
    {
      name: "another user's folder where Qt puts the runtime folder",
      lay: (m) => {
        const theirs = join(m, "shared", `runtime-${user.name}`);
        mkdirSync(theirs, { mode: 0o700 });
        chownSync(theirs, nobody, nobody);
        return { XDG_RUNTIME_DIR: undefined };
      },
    },
    {
      name: "root's runtime folder kept by su",
      lay: (m) => {
        mkdirSync(join(m, "root-run"), { mode: 0o700 });
        return { XDG_RUNTIME_DIR: join(m, "root-run") };
      },
    },
  ];
  for (const { name, lay } of cases) {
    // m/shared is open to all as /tmp is; m/home is the user's.
    const m = mkdtempSync(join(tmpdir(), "vexdesk-unsearchable-"));
    chmodSync(m, 0o755);
    mkdirSync(join(m, "shared"));
    chmodSync(join(m, "shared"), 0o1777);
    const home = join(m, "home");
    mkdirSync(home, { mode: 0o700 });
    chownSync(home, user.uid, user.gid);
    const env = { TMPDIR: join(m, "shared"), XDG_CACHE_HOME: undefined, ...lay(m) };
    let desk;
    try {
      desk = await startDesk({ env, home, user, program: process.env.VEXDESK_BINARY });
      assert.ok(!desk.output().includes("cannot make sure it runs only once"), `${name}:\n${desk.output()}`);
      assert.ok(statSync(join(home, ".cache", "vexdesk", "instance.socket")).isSocket(), name);
      const second = await startOnce(ownHome, [home, process.env.VEXDESK_BINARY], {
        QT_QPA_PLATFORM: "offscreen",
        TEST_USER: user.name,
        ...env,
      });
      assert.equal(second.code, 0, `${name}:\n${second.output}`);
      assert.ok(desk.child.exitCode === null && desk.child.signalCode === null, name);
    } finally {
      await desk?.stop();
      rmSync(m, { recursive: true, force: true });
    }
  }
});
