// Starts the real vexdesk on Qt's offscreen platform in a folder of its own and connects
// puppeteer-core to its page through Qt WebEngine's remote debugging port.
import { execFileSync, spawn } from "node:child_process";
import { chownSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const vexdeskPath = process.env.VEXDESK ?? "";
// Runs a program with a folder of the test's own as the user's home, where vexdesk meets the
// user's other starts: `spawn(ownHome, [home, program, ...args])`.
export const ownHome = join(dirname(fileURLToPath(import.meta.url)), "../../support/own_home.sh");
export const pageDir = process.env.TALLIVEX_PAGE_DIR ?? "";

// An ordinary user of the machine, made when missing, for tests where it matters whose folders
// are whose: root may search any folder, which hides what a user meets. Its name, uid and gid.
export function testUser() {
  const name = "tallivex-test";
  try {
    execFileSync("useradd", ["--create-home", "--shell", "/usr/sbin/nologin", name], { stdio: "ignore" });
  } catch {
    // Made by an earlier run (or one beside this one): `id` below tells.
  }
  const id = (flag) => Number(execFileSync("id", [flag, name], { encoding: "utf8" }));
  return { name, uid: id("-u"), gid: id("-g") };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it gives a true value; a probe that throws is tried again.
export async function until(what, probe, timeoutMs) {
  const end = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
}

export function makeBaseFolder() {
  return mkdtempSync(join(tmpdir(), "vexdesk-e2e-"));
}

// QT_QPA_PLATFORM for Qt's offscreen platform with one screen of `width` x `height` at 96 DPI in
// place of its own 800 x 800 one; the platform's configuration file is written into `folder`.
export function offscreenWithScreen(folder, width, height) {
  const file = join(folder, "offscreen.json");
  const screen = { name: "screen", x: 0, y: 0, width, height, logicalDpi: 96, logicalBaseDpi: 96, dpr: 1 };
  writeFileSync(file, JSON.stringify({ screens: [screen] }));
  return `offscreen:configfile=${file}`;
}

// Runs vexdesk (or `program`, which ends in it) in `cwd` (a fresh folder when not given) with
// `home` as the user's home (a fresh one when not given); `env` adds to the environment.
export async function startDesk({ cwd, env = {}, program = vexdeskPath, home } = {}) {
  const base = cwd ?? makeBaseFolder();
  // Runtime and home folders of its own: vexdesk runs once per user, and tests run side by side.
  const runtime = mkdtempSync(join(tmpdir(), "vexdesk-e2e-run-"));
  const ownFolder = home ?? join(runtime, "home");
  mkdirSync(ownFolder, { recursive: true, mode: 0o700 });
  const port = await freePort();
  const started = Date.now();
  const child = spawn(ownHome, [ownFolder, program], {
    cwd: base,
    env: {
      ...process.env,
      QT_QPA_PLATFORM: "offscreen",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      XDG_RUNTIME_DIR: runtime,
      XDG_CACHE_HOME: join(runtime, "cache"),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  const desk = {
    child,
    base,
    started,
    output: () => output,
    browser: null,
    page: null,
    async stop() {
      if (this.browser) await this.browser.disconnect().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
        await exited;
        clearTimeout(timer);
      }
      if (!cwd) rmSync(base, { recursive: true, force: true });
      rmSync(runtime, { recursive: true, force: true });
    },
  };
  try {
    desk.browser = await until(
      "the remote debugging port",
      async () => {
        if (child.exitCode !== null) throw new Error(`vexdesk ended early:\n${output}`);
        return puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      },
      60000,
    );
    desk.page = await until(
      "the page",
      async () => (await desk.browser.pages()).find((p) => p.url().startsWith("vexdesk://")),
      60000,
    );
    await until(
      "the page to finish loading",
      () => desk.page.evaluate(() => document.readyState === "complete"),
      60000,
    );
    await installClient(desk.page);
  } catch (error) {
    await desk.stop();
    throw error;
  }
  return desk;
}

// A small client on the host's channel object, independent of the page's own script; a new
// document needs it again. Its handler ids lie far above the page's own.
export async function installClient(page) {
  await page.evaluate(() => {
    window.__e2e = (async () => {
      const bridge = await window.__vexdeskBridge();
      const pending = new Map();
      const handlers = new Map();
      const children = new Map();
      let next = 1000000;
      bridge.answered.connect((id, ok, payload) => {
        const call = pending.get(id);
        pending.delete(id);
        if (call) ok ? call.resolve(JSON.parse(payload)) : call.reject(new Error(payload));
      });
      bridge.eventFired.connect((id, event, payload) => handlers.get(id)?.(event, payload));
      bridge.childEvent.connect((pid, kind, data) => {
        if (!children.has(pid)) children.set(pid, []);
        children.get(pid).push({ kind, data });
      });
      const invoke = (command, args = {}) =>
        new Promise((resolve, reject) => {
          const id = next++;
          pending.set(id, { resolve, reject });
          bridge.invoke(id, command, JSON.stringify(args));
        });
      const listen = async (event, handler) => {
        const id = next++;
        handlers.set(id, handler);
        await invoke("event.listen", { event, handler: id });
        return id;
      };
      return { bridge, invoke, listen, children };
    })();
  });
}

// Runs `body(client, arg)` in the page with the client of startDesk.
export function inPage(desk, body, arg) {
  return desk.page.evaluate(
    async (source, value) => {
      const client = await window.__e2e;
      // eslint-disable-next-line no-new-func
      return new Function("client", "arg", `return (${source})(client, arg);`)(client, value);
    },
    body.toString(),
    arg,
  );
}
