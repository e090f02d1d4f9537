// What the page's end-to-end tests run in: the real vexdesk in a process namespace of its own,
// a base folder, stand-ins for the scanner and the opener beside the real taskkill, the maker's
// server on the compiled-in loopback port and, for captures, an X server with the fake game.
import { execFileSync, spawn } from "node:child_process";
import {
  chownSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync as writeFile,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
process.env.VEXDESK_BINARY ??= resolve(process.env.VEXDESK ?? "");
process.env.VEXDESK = join(here, "desk_in_namespace.sh");
const { startDesk } = await import("../../e2e/support/desk.mjs");

export const makerPort = Number(process.env.MAKER_PORT ?? 8417);

// The status log's header row as vexscan writes it, field by field, and a row as a line of it.
export const logHeader = ["時期", "スピード", "スタミナ", "パワー", "根性", "賢さ", "スキルPt", "やる気"];
export const logRow = (fields) => fields.join("\t") + "\n";

export async function waitFor(what, probe, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The maker's event lookup: answers by keyword from `answers` (or through `answerFor(kwd)`,
// which gives the body or undefined), records every request.
export async function startMakerServer({ answerFor } = {}) {
  const maker = { answers: new Map(), requests: [] };
  const answer = answerFor ?? ((kwd) => maker.answers.get(kwd));
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    maker.requests.push(url);
    const body = answer(url.searchParams.get("kwd") ?? "");
    if (url.pathname !== "/archives/tallivex/api/event.php" || body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/json; charset=utf-8" }).end(body);
  });
  // Another run may hold the port for a moment.
  await waitFor("the maker's port", () =>
    new Promise((resolve) => {
      server.once("error", () => resolve(false));
      server.listen(makerPort, "127.0.0.1", () => resolve(true));
    }),
  30000);
  maker.close = () => new Promise((resolve) => server.close(resolve));
  return maker;
}

// A test base folder and the folders beside it; `screenshots` PNG files named by time. With
// `user` (of testUser) vexdesk runs as that user, the world's folders and a home of its own theirs.
export function makeWorld({ screenshots = 0, user } = {}) {
  const root = mkdtempSync(join(tmpdir(), "vexdesk-page-"));
  const world = {
    root,
    user,
    base: join(root, "base"),
    bin: join(root, "bin"),
    temp: join(root, "tmp"),
    scan: join(root, "scan"),
    home: join(root, "home"),
  };
  for (const dir of [world.base, world.bin, world.temp, world.scan, world.home]) mkdirSync(dir);
  if (user) {
    for (const dir of [root, world.base, world.temp, world.scan, world.home]) chownSync(dir, user.uid, user.gid);
  }
  // Copies for another user: the checkout may lie in a folder only its owner can search.
  const place = user ? copyFileSync : symlinkSync;
  place(join(here, "vexscan"), join(world.bin, "vexscan"));
  place(join(here, "xdg-open"), join(world.bin, "xdg-open"));
  place(resolve(process.env.TASKKILL), join(world.bin, "taskkill"));
  if (screenshots) {
    const dir = join(world.base, "screenshot");
    mkdirSync(dir);
    const png = readFileSync(join(here, "..", "..", "..", "vexdesk", "page", "public", "128x128.png"));
    for (let i = 0; i < screenshots; i++) {
      const stamp = new Date(Date.UTC(2024, 0, 1, 0, 0, i)).toISOString().replace(/\D/g, "").slice(0, 14);
      writeFile(join(dir, `${stamp}.png`), png);
    }
  }
  world.remove = () => rmSync(root, { recursive: true, force: true });
  return world;
}

// Host process ids of this world's scanners that are still running.
export function runningScanners(world) {
  const marker = `FAKE_SCAN_DIR=${world.scan}`;
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "vexscan") continue;
      const state = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.[0];
      if (state === "Z") continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(marker)) found.push(pid);
    } catch {
      // Ended while it was being read.
    }
  }
  return found;
}

export function scannerStarts(world) {
  try {
    return readFileSync(join(world.scan, "starts"), "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

// What vexdesk runs with for `world`: the stand-ins first on the path, its folders in the world.
export function worldEnv(world) {
  const asUser = world.user ? { DESK_USER: world.user.name, DESK_HOME: world.home, HOME: world.home } : {};
  return {
    ...asUser,
    PATH: `${world.bin}:${process.env.PATH}`,
    TMPDIR: world.temp,
    XDG_RUNTIME_DIR: "",
    XDG_CACHE_HOME: world.temp,
    FAKE_SCAN_DIR: world.scan,
    FAKE_SCAN_HEADER: logRow(logHeader),
  };
}

// Runs vexdesk for `world`; `env` adds to its environment, `options` to startDesk's.
export async function startPageDesk(world, env = {}, options = {}) {
  const desk = await startDesk({ cwd: world.base, env: { ...worldEnv(world), ...env }, ...options });
  desk.errors = [];
  desk.page.on("pageerror", (error) => desk.errors.push(error.message));
  await waitFor("the view", () => desk.page.evaluate(() => !!document.querySelector("#start")));
  return desk;
}

// An X server of its own: its process and its display name.
export async function startXvfb(screen = "1280x1024x24") {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended")));
  });
  return { xvfb, display };
}

// An X server of its own with the fake game window on it, placed at `at` ("X,Y") if given.
// `show(png)` switches the game to another picture and waits until it is on the display.
export async function startGameDisplay(image, { screen, at } = {}) {
  const { xvfb, display } = await startXvfb(screen);
  const control = join(mkdtempSync(join(tmpdir(), "tallivex-game-")), "control");
  writeFile(control, image);
  const game = spawn(process.env.FAKEGAME, [image, "--control", control, ...(at ? ["--at", at] : [])], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "ignore"],
  });
  let shown = "";
  game.stdout.on("data", (chunk) => (shown += chunk));
  const ended = new Promise((_, reject) => game.once("exit", () => reject(new Error("the fake game ended"))));
  ended.catch(() => {});
  const untilShown = (png, from) =>
    Promise.race([waitFor(`the game to show ${png}`, () => shown.slice(from).includes(`shown ${png}`), 30000), ended]);
  await untilShown(image, 0);
  return {
    display,
    async show(png) {
      const from = shown.length;
      writeFile(control, png);
      await untilShown(png, from);
    },
    stop() {
      game.kill("SIGTERM");
      xvfb.kill("SIGTERM");
      rmSync(dirname(control), { recursive: true, force: true });
    },
  };
}

// vexdesk for `world` in a real window on an X server of its own, where xdotool moves and clicks
// the pointer: the debugging port's synthetic mouse events do not reach Qt WebEngine's page.
export async function startDeskOnX(world, { screen = "1280x1100x24", env = {} } = {}) {
  const { xvfb, display } = await startXvfb(screen);
  let desk;
  try {
    desk = await startPageDesk(world, { QT_QPA_PLATFORM: "xcb", DISPLAY: display, ...env });
  } catch (error) {
    xvfb.kill();
    throw error;
  }
  const onX = { env: { ...process.env, DISPLAY: display } };
  const xdotool = (...args) => execFileSync("xdotool", args.map(String), onX);
  const windowLine = () =>
    execFileSync("xwininfo", ["-root", "-children"], onX)
      .toString()
      .split("\n")
      .find((line) => line.includes('"Tallivex": ("vexdesk"'));
  await waitFor("the window", () => windowLine());
  // The menu bar lies above the page.
  const [, windowHeight] = windowLine().match(/\d+x(\d+)\+/);
  const barHeight = Number(windowHeight) - (await desk.page.evaluate(() => innerHeight));
  // Where an element is on the page as drawn: the page's CSS zoom scales its box.
  const drawnBox = (selector) =>
    desk.page.evaluate((s) => {
      const node = document.querySelector(s);
      let zoom = 1;
      for (let n = node; n; n = n.parentElement) zoom *= Number(getComputedStyle(n).zoom);
      const box = node.getBoundingClientRect();
      return { x: box.x * zoom, y: box.y * zoom, width: box.width * zoom, height: box.height * zoom };
    }, selector);
  return {
    desk,
    display,
    xvfb,
    xdotool,
    windowLine,
    barHeight,
    drawnBox,
    // Moves the pointer onto the element, and clicks there too when `click` is given.
    async pointAt(selector, ...click) {
      const box = await drawnBox(selector);
      xdotool("mousemove", Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2) + barHeight, ...click);
    },
    async stop() {
      await desk.stop();
      xvfb.kill();
    },
  };
}
