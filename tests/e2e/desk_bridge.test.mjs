// The page bridge under load: lookups that hang on the maker's server (also as the window is
// closed), a reload while calls and children are out, and a screenshot folder holding a file of
// gigabytes. The real vexdesk in a process namespace of its own (its taskkill ends only this
// test's scanners), real X input.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { closeSync, ftruncateSync, mkdirSync, openSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { test } from "node:test";

const { makeWorld, makerPort, scannerStarts, sleep, startPageDesk, startXvfb, waitFor } = await import(
  "../e2e_page/support/page_env.mjs"
);

const TIMEOUT = 240000;
// Start and the page's other calls with lookups hanging: queued behind them they take seconds.
const kAnswerBound = 1500;
const kPageAnswerBound = 2000;
const kMemoryBound = 1024 * 1024; // KiB

// Listens on the maker's port once another run has let go of it.
async function listenOnMakerPort(server) {
  await waitFor(
    "the maker's port",
    () =>
      new Promise((resolve) => {
        server.once("error", () => {
          server.removeAllListeners("listening");
          resolve(false);
        });
        server.listen(makerPort, "127.0.0.1", () => resolve(true));
      }),
    300000,
  );
}

// A maker's server that accepts every connection and never answers, as a dropped network does.
async function startSilentMaker() {
  const sockets = new Set();
  let accepted = 0;
  const server = createTcpServer((socket) => {
    accepted++;
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
  });
  await listenOnMakerPort(server);
  return {
    accepted: () => accepted,
    open: () => sockets.size,
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

const pageAnswers = (desk, ms) =>
  Promise.race([desk.page.evaluate(() => true), sleep(ms).then(() => false)]);

// The real vexdesk process inside the namespace (the launcher's child is unshare).
function vexdeskPid(world) {
  const marker = `FAKE_SCAN_DIR=${world.scan}`;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "vexdesk") continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(marker)) return Number(pid);
    } catch {
      // Ended while it was being read.
    }
  }
  return undefined;
}

const residentKib = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

// Real pointer and keys on the X server of `display`.
function xdotool(display, ...args) {
  execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display } });
}

// How page coordinates map to the screen (the page may be zoomed): the pointer moves to two
// points over the window and the page reports where the moves arrived.
async function pageToScreen(desk, display) {
  await desk.page.evaluate(() => {
    window.__moves = [];
    addEventListener("mousemove", (e) => window.__moves.push([e.clientX, e.clientY]), true);
  });
  const seen = [];
  for (const [x, y] of [
    [100, 200],
    [300, 500],
  ]) {
    const before = await desk.page.evaluate(() => window.__moves.length);
    xdotool(display, "mousemove", String(x), String(y));
    const [cx, cy] = await waitFor("the pointer over the page", () =>
      desk.page.evaluate((n) => window.__moves.length > n && window.__moves.at(-1), before),
    );
    seen.push({ x, y, cx, cy });
  }
  const [a, b] = seen;
  const sx = (b.x - a.x) / (b.cx - a.cx);
  const sy = (b.y - a.y) / (b.cy - a.cy);
  return (cx, cy) => [Math.round(a.x + (cx - a.cx) * sx), Math.round(a.y + (cy - a.cy) * sy)];
}

// Where to click the element `selector` with the real pointer: the middle of where hit testing
// finds it (the page's zoomed parts report boxes that are not where they show).
async function locate(desk, toScreen, selector) {
  const [x, y] = await desk.page.evaluate((s) => {
    const element = document.querySelector(s);
    let [sumX, sumY, count] = [0, 0, 0];
    for (let y = 0; y < innerHeight; y += 4) {
      for (let x = 0; x < innerWidth; x += 4) {
        if (element.contains(document.elementFromPoint(x, y))) [sumX, sumY, count] = [sumX + x, sumY + y, count + 1];
      }
    }
    return [sumX / count, sumY / count];
  }, selector);
  return toScreen(x, y);
}

const clickAt = (display, [x, y]) => xdotool(display, "mousemove", String(x), String(y), "click", "1");

test("hanging event lookups hold back neither Start nor the other commands", { timeout: TIMEOUT }, async (t) => {
  const kLookups = 16;
  const maker = await startSilentMaker();
  const world = makeWorld();
  const { xvfb, display } = await startXvfb();
  let desk;
  t.after(async () => {
    await desk?.stop();
    xvfb.kill("SIGTERM");
    await maker.close();
    world.remove();
  });
  mkdirSync(join(world.base, "out"));
  writeFileSync(join(world.base, "out", "log.tsv"), "");
  desk = await startPageDesk(world, { DISPLAY: display, QT_QPA_PLATFORM: "xcb" });
  await waitFor("the start-up stop", () => desk.page.evaluate(() => !document.querySelector(".console li img.rotate")), 30000);
  const toScreen = await pageToScreen(desk, display);

  // The Events tab (the third), an event name typed into its field, then Enter again and again.
  clickAt(display, await locate(desk, toScreen, ".mdc-tab:nth-child(3)"));
  await waitFor("the Events panel", () => desk.page.evaluate(() => !!document.querySelector(".events input")));
  clickAt(display, await locate(desk, toScreen, ".events input"));
  await desk.page.evaluate(() => {
    window.__enters = 0;
    addEventListener("keydown", (e) => e.key === "Enter" && window.__enters++, true);
  });
  xdotool(display, "type", "--delay", "20", "hang");
  xdotool(display, "key", "--delay", "30", ...Array(kLookups).fill("Return"));
  await waitFor("every Enter in the page", () => desk.page.evaluate((n) => window.__enters === n, kLookups));
  await waitFor("the first lookup at the server", () => maker.accepted() > 0);

  const start = await locate(desk, toScreen, "#start");
  // While the lookups hang: Start clicked, and the page's other commands called at once.
  const calls = [
    ["get_path", {}],
    ["get_loglists", {}],
    ["get_filelog", { filename: "log.tsv" }],
  ];
  const answered = desk.page.evaluate(
    (list) =>
      window.__e2e.then((client) =>
        Promise.all(
          list.map(([command, args]) => {
            const begun = performance.now();
            const end = () => [command, Math.round(performance.now() - begun)];
            return client.invoke(command, args).then(end, end);
          }),
        ),
      ),
    calls,
  );
  const hanging = maker.open();
  const clicked = Date.now();
  clickAt(display, start);
  await waitFor("vexscan's start", () => scannerStarts(world).length === 1, 30000);
  const figures = { start: Date.now() - clicked, ...Object.fromEntries(await answered) };
  t.diagnostic(`lookups hanging at the click: ${hanging}; ms: ${JSON.stringify(figures)}`);

  assert.ok(hanging > 0, "the lookups were still hanging");
  for (const [what, ms] of Object.entries(figures)) assert.ok(ms < kAnswerBound, `${what} took ${ms} ms`);
  // Every lookup still reaches the server.
  await waitFor("every lookup at the server", () => maker.accepted() >= kLookups, 30000);
});

// Closed with Alt+F4 on a desktop with a window manager, as a user closes it, while more lookups
// hang than the bridge runs at once: the program ends at once all the same.
test("closing the window ends the program within 1 s while 200 lookups hang", { timeout: TIMEOUT }, async (t) => {
  const kLookups = 200;
  const kEndBound = 1000;
  const maker = await startSilentMaker();
  const world = makeWorld();
  const { xvfb, display } = await startXvfb();
  const onX = { env: { ...process.env, DISPLAY: display } };
  const wm = spawn("openbox", [], { ...onX, stdio: "ignore" });
  let desk;
  t.after(async () => {
    await desk?.stop();
    wm.kill("SIGTERM");
    xvfb.kill("SIGTERM");
    await maker.close();
    world.remove();
  });
  desk = await startPageDesk(world, { DISPLAY: display, QT_QPA_PLATFORM: "xcb" });
  const ended = new Promise((resolve) => desk.child.once("exit", () => resolve(Date.now())));
  const main = await waitFor(
    "the window",
    () => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tallivex$"], onX).toString().trim();
      } catch {
        return ""; // none shown yet
      }
    },
    30000,
  );
  await desk.page.evaluate(
    (n) =>
      window.__e2e.then((client) => {
        for (let i = 0; i < n; i++) {
          client.invoke("get_eventvalue", { musumename: "", eventname: `hang${i}`, force: true }).catch(() => {});
        }
      }),
    kLookups,
  );
  // As many as run at once are at the server; the others wait behind them.
  await waitFor("the lookups at the server", () => maker.open() >= 64, 30000);
  xdotool(display, "windowactivate", "--sync", main);
  const hanging = maker.open();
  const pressed = Date.now();
  xdotool(display, "key", "alt+F4");
  const end = await Promise.race([ended, sleep(60000).then(() => null)]);
  assert.ok(end !== null, "vexdesk still runs 60 s after Alt+F4");
  t.diagnostic(`lookups hanging: ${hanging}; Alt+F4 to the end of the process: ${end - pressed} ms`);
  assert.ok(end - pressed < kEndBound, `vexdesk ended ${end - pressed} ms after Alt+F4`);
});

test("after a reload the new document gets only its own answers and child events", { timeout: TIMEOUT }, async (t) => {
  const kSlowDelay = 3000;
  let slowAnswered = 0;
  const maker = createHttpServer((request, response) => {
    setTimeout(() => {
      response.writeHead(200, { "Content-Type": "application/json" }).end('{"eventName":"old","events":[]}');
      slowAnswered = Date.now();
    }, kSlowDelay);
  });
  await listenOnMakerPort(maker);
  const world = makeWorld();
  let desk;
  t.after(async () => {
    await desk?.stop();
    await new Promise((resolve) => maker.close(resolve));
    world.remove();
  });
  desk = await startPageDesk(world);
  await waitFor("the start-up stop", () => desk.page.evaluate(() => !document.querySelector(".console li img.rotate")), 30000);

  // Raw calls under one id, far above the page's own, in both documents.
  const kId = 500000;
  const startCalls = () =>
    desk.page.evaluate(async (id) => {
      const bridge = await window.__vexdeskBridge();
      window.__answers = [];
      window.__childEvents = [];
      bridge.answered.connect((callId, ok, payload) => callId === id && window.__answers.push([ok, payload]));
      bridge.childEvent.connect((pid, kind) => window.__childEvents.push([pid, kind]));
      window.__call = (command, args) => bridge.invoke(id, command, JSON.stringify(args));
    }, kId);
  const lingeringChild = async () => {
    // The stand-in scanner ends by itself within seconds and hides from taskkill meanwhile.
    writeFileSync(join(world.scan, "linger"), "");
    await desk.page.evaluate(() => window.__call("shell.spawn", { program: "vexscan", args: ["x"] }));
    const [[ok, pid]] = await waitFor("the child's pid", () => desk.page.evaluate(() => window.__answers.length && window.__answers));
    assert.ok(ok);
    return Number(pid);
  };

  await startCalls();
  const oldChild = await lingeringChild();
  await desk.page.evaluate(() => window.__call("get_eventvalue", { musumename: "", eventname: "slow", force: true }));
  await desk.page.reload({ waitUntil: "load" });
  await startCalls();
  await desk.page.evaluate(() => window.__call("get_path", {}));
  await waitFor("the slow answer of the old document's lookup", () => slowAnswered > 0, 20000);
  await sleep(1000);
  assert.deepEqual(await desk.page.evaluate(() => window.__answers), [[true, JSON.stringify(world.base)]]);

  // The new document's child reports its end to it; the old one's end went nowhere.
  await desk.page.evaluate(() => (window.__answers = []));
  const newChild = await lingeringChild();
  await waitFor(
    "the new child's end",
    () => desk.page.evaluate((pid) => window.__childEvents.some(([p, kind]) => p === pid && kind === "close"), newChild),
    20000,
  );
  const childEvents = await desk.page.evaluate(() => window.__childEvents);
  assert.deepEqual(childEvents.filter(([pid]) => pid === oldChild), []);
});

test("a file of gigabytes in the screenshot folder freezes neither the window nor memory", { timeout: TIMEOUT }, async (t) => {
  const kShots = 3;
  const world = makeWorld({ screenshots: kShots });
  // A video a user saved there: 2 GB, sparse, so the test needs no disk for it.
  const video = openSync(join(world.base, "screenshot", "video.mp4"), "w");
  ftruncateSync(video, 2 * 1024 * 1024 * 1024);
  closeSync(video);
  let desk;
  t.after(async () => {
    await desk?.stop();
    world.remove();
  });
  desk = await startPageDesk(world);
  const pid = vexdeskPid(world);
  assert.ok(pid, "the vexdesk process");

  // The gallery asks for every file about a second after the load; the page keeps answering
  // while the big one is served, and the pictures show.
  let slowest = 0;
  let highest = 0;
  const shown = () =>
    desk.page.evaluate(
      () => [...document.querySelectorAll("#screenshots img")].filter((img) => img.complete && img.naturalWidth > 0).length,
    );
  const end = Date.now() + 15000;
  let pictures = 0;
  while (Date.now() < end) {
    highest = Math.max(highest, residentKib(pid));
    const begun = Date.now();
    assert.ok(await pageAnswers(desk, kPageAnswerBound), `the page did not answer within ${kPageAnswerBound} ms`);
    slowest = Math.max(slowest, Date.now() - begun);
    pictures = await shown();
    await sleep(200);
  }
  t.diagnostic(`slowest page answer ${slowest} ms; highest resident ${Math.round(highest / 1024)} MiB`);
  assert.ok(highest < kMemoryBound, `vexdesk grew to ${highest} KiB`);
  assert.equal(pictures, kShots);
  assert.equal(await desk.page.evaluate(() => document.querySelectorAll("#screenshots img").length), kShots + 1);
});
