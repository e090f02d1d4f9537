// vexdesk against what it does not control: foreign addresses, the maker's server answering
// without bound, odd folder names, a reloaded document, its children and a missing display.
// The real program on Qt's offscreen platform, driven through its remote debugging port.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  appendFileSync,
  chmodSync,
  chownSync,
  existsSync,
  lchownSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  renameSync,
  rmSync,
  symlinkSync,
  truncateSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import {
  inPage,
  installClient,
  makeBaseFolder,
  ownHome,
  startDesk,
  testUser,
  until,
  vexdeskPath,
} from "./support/desk.mjs";

const TIMEOUT = 240000;
const makerPort = Number(process.env.MAKER_PORT ?? 8417);

const waitFor = (what, probe, timeoutMs = 20000) => until(what, probe, timeoutMs);

// A web server on 127.0.0.1 (`port` 0: any free one) answering with `handler`; records paths.
async function startServer(handler, port = 0) {
  const hits = [];
  const server = createServer((request, response) => {
    hits.push(request.url);
    handler(request, response);
  });
  // Another run on the machine may hold the maker's port for a while.
  await waitFor(
    `port ${port}`,
    () =>
      new Promise((resolve) => {
        server.once("error", () => resolve(false));
        server.listen(port, "127.0.0.1", () => resolve(true));
      }),
    300000,
  );
  return {
    hits,
    port: server.address().port,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function residentKib(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
}

test("the page stays on its own origin and a foreign frame gets no bridge", { timeout: TIMEOUT }, async () => {
  const foreign = await startServer((request, response) =>
    response.writeHead(200, { "Content-Type": "text/html" }).end("<p>foreign</p>"),
  );
  const desk = await startDesk();
  try {
    const home = desk.page.url();
    const address = `http://127.0.0.1:${foreign.port}/`;
    const ways = {
      "location.href": (url) => (location.href = url),
      "location.replace": (url) => location.replace(url),
      "a link": (url) => {
        const link = document.createElement("a");
        link.href = url;
        document.body.append(link);
        link.click();
      },
      "a form": (url) => {
        const form = document.createElement("form");
        form.action = url;
        document.body.append(form);
        form.submit();
      },
    };
    for (const [way, go] of Object.entries(ways)) {
      await desk.page.evaluate(go, address + encodeURIComponent(way));
      // The bridge answers, so the document that asked is still the page's own.
      assert.equal(await inPage(desk, (c) => c.invoke("get_path")), desk.base, way);
      assert.equal(desk.page.url(), home, way);
    }
    await assert.rejects(desk.page.goto(address + "typed"));
    assert.equal(await inPage(desk, (c) => c.invoke("get_path")), desk.base);
    assert.deepEqual(foreign.hits, []);

    // A frame of another origin (the policy lifted for the test) sees neither the bridge nor
    // Qt's channel transport.
    const session = await desk.page.target().createCDPSession();
    await session.send("Page.setBypassCSP", { enabled: true });
    await desk.page.reload({ waitUntil: "load" });
    await desk.page.evaluate(
      (url) =>
        new Promise((resolve) => {
          const frame = document.createElement("iframe");
          frame.onload = resolve;
          frame.src = url;
          document.body.append(frame);
        }),
      address + "frame",
    );
    const frame = desk.page.frames().find((f) => f.url().endsWith("/frame"));
    assert.ok(frame, "the foreign frame loaded");
    assert.deepEqual(
      await frame.evaluate(() => [typeof window.__vexdeskBridge, typeof window.qt]),
      ["undefined", "undefined"],
    );
  } finally {
    await desk.stop();
    await foreign.close();
  }
});

test("children of the process scope hold standard input, output and error only", { timeout: TIMEOUT }, async () => {
  const bin = mkdtempSync(join(tmpdir(), "vexdesk-e2e-bin-"));
  for (const name of ["vexscan", "xdg-open"]) {
    writeFileSync(join(bin, name), "#!/bin/sh\nexec sleep 300\n");
    chmodSync(join(bin, name), 0o755);
  }
  const desk = await startDesk({ env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    for (const program of ["vexscan", "view"]) {
      const pid = await inPage(desk, (c, p) => c.invoke("shell.spawn", { program: p, args: ["x"] }), program);
      await waitFor(`${program} to become sleep`, () => readlinkSync(`/proc/${pid}/exe`).endsWith("/sleep"));
      // Right after the exec the loader still holds the libraries it maps; once sleep waits in its
      // nanosleep only what it inherited is left.
      await waitFor(`${program} to wait in nanosleep`, () =>
        readFileSync(`/proc/${pid}/wchan`, "utf8").includes("nanosleep"),
      );
      const handles = readdirSync(`/proc/${pid}/fd`).sort();
      const named = handles.map((fd) => `${fd} -> ${readlinkSync(`/proc/${pid}/fd/${fd}`)}`);
      assert.deepEqual(handles, ["0", "1", "2"], `${program}: ${named.join(", ")}`);
    }
  } finally {
    await desk.stop();
    rmSync(bin, { recursive: true, force: true });
  }
});

test("after a reload one appended row arrives once", { timeout: TIMEOUT }, async () => {
  const base = makeBaseFolder();
  mkdirSync(join(base, "out"));
  const log = join(base, "out", "log.tsv");
  writeFileSync(log, "h\n");
  const desk = await startDesk({ cwd: base });
  const listenForRows = () =>
    inPage(desk, async (c) => {
      window.__rows = [];
      await c.listen("logrefresh", (event, payload) => window.__rows.push(payload));
    });
  try {
    await listenForRows();
    await desk.page.reload({ waitUntil: "load" });
    await installClient(desk.page);
    await listenForRows();
    await inPage(desk, (c) => c.invoke("start_logwatch", { filename: "log.tsv" }));
    appendFileSync(log, "row 1\n");
    // The write and the close of one append: the row, then the count line alone.
    const rows = await waitFor("the row and the count line", async () => {
      const seen = await desk.page.evaluate(() => window.__rows);
      return seen.includes("2\n") && seen;
    });
    assert.deepEqual(rows.filter((payload) => payload.includes("row 1")), ["2\nh\nrow 1\n"]);
    assert.deepEqual(rows, ["2\nh\nrow 1\n", "2\n"]);
  } finally {
    await desk.stop();
    rmSync(base, { recursive: true, force: true });
  }
});

test("a removed or moved-away log folder ends the watch with the watcher's error line", { timeout: TIMEOUT }, async () => {
  const cases = [
    { what: "removed", takeAway: (base) => rmSync(join(base, "out"), { recursive: true }) },
    { what: "moved away", takeAway: (base) => renameSync(join(base, "out"), join(base, "out.away")) },
  ];
  for (const { what, takeAway } of cases) {
    const base = makeBaseFolder();
    const desk = await startDesk({ cwd: base });
    try {
      await inPage(desk, (c) => c.invoke("start_logwatch", { filename: "log.tsv" }));
      await waitFor("the watch", () => desk.output().includes("logwatch: watching "));
      takeAway(base);
      const line =
        'logwatch error: Error { kind: Generic("the watch ended: the watched folder is gone"), ' +
        `paths: ["${base}/out"] }\n`;
      await waitFor(`the watcher's error line (${what})`, () => desk.output().includes(line));
    } finally {
      await desk.stop();
      rmSync(base, { recursive: true, force: true });
    }
  }
});

test("the log folder is made and watched only where no other user could swap it", { timeout: TIMEOUT }, async () => {
  const nobody = 65534;
  const root = mkdtempSync(join(tmpdir(), "vexdesk-e2e-out-"));
  const base = join(root, "base");
  const out = join(base, "out");
  const theirs = join(root, "theirs");
  mkdirSync(base);
  const theirFolder = (mode) => {
    mkdirSync(theirs);
    chmodSync(theirs, mode);
    chownSync(theirs, nobody, nobody);
  };
  const theirLink = (target) => {
    symlinkSync(target, out);
    lchownSync(out, nobody, nobody);
  };
  const refused = (at, why) => `logwatch: watch failed log folder ${out} refused: ${at}: ${why}\n`;
  const cases = [
    { what: "a shared base folder with the sticky bit", baseMode: 0o1777, lay: () => {}, line: `logwatch: watching ${out}\n` },
    {
      what: "a base folder that others may write without the sticky bit",
      baseMode: 0o777,
      lay: () => {},
      line: refused(base, "group or others can write it"),
    },
    {
      what: "a log folder that others may write without the sticky bit",
      baseMode: 0o755,
      lay: () => {
        mkdirSync(out);
        chmodSync(out, 0o777);
      },
      line: refused(out, "group or others can write it"),
    },
    {
      what: "another user's link to their folder",
      baseMode: 0o1777,
      lay: () => {
        theirFolder(0o755);
        theirLink(theirs);
      },
      line: refused(out, "owned by another user"),
    },
    {
      what: "another user's link to nothing, in a folder of theirs",
      baseMode: 0o1777,
      lay: () => {
        theirFolder(0o777);
        theirLink(join(theirs, "made"));
      },
      line: refused(out, "owned by another user"),
    },
  ];
  const desk = await startDesk({ cwd: base });
  try {
    for (const { what, baseMode, lay, line } of cases) {
      // The last case's watch ends first, so that taking its folder away says nothing.
      await inPage(desk, (c) => c.invoke("stop_logwatch"));
      rmSync(out, { recursive: true, force: true });
      rmSync(theirs, { recursive: true, force: true });
      chmodSync(base, baseMode);
      lay();
      const from = desk.output().length;
      await inPage(desk, (c) => c.invoke("start_logwatch", { filename: "x.tsv" }));
      const said = await waitFor(`the watch's line (${what})`, () => {
        const text = desk.output().slice(from);
        return text.includes("\n") && text;
      });
      assert.equal(said, line, what);
      // Nothing is made in a refused place or through another user's link.
      if (existsSync(theirs)) assert.deepEqual(readdirSync(theirs), [], what);
      if (line.startsWith("logwatch: watching")) assert.equal(lstatSync(out).uid, process.getuid(), what);
      if (baseMode === 0o777) assert.equal(existsSync(out), false, what);
    }
  } finally {
    await desk.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test("the log reads refuse a symbolic link in the log folder as a missing log", { timeout: TIMEOUT }, async () => {
  const base = makeBaseFolder();
  mkdirSync(join(base, "out"));
  writeFileSync(join(base, "secret"), "SECRET\nA\n");
  symlinkSync(join(base, "secret"), join(base, "out", "x.tsv"));
  const desk = await startDesk({ cwd: base });
  try {
    const answers = await inPage(desk, async (c) => {
      const settle = (call) => call.then((value) => ({ value }), (error) => ({ error: error.message }));
      const read = (filename) =>
        Promise.all([
          settle(c.invoke("get_filelog", { filename })),
          settle(c.invoke("get_filelog_lastline", { lognoStr: "0", filename })),
        ]);
      return { link: await read("x.tsv"), missing: await read("missing.tsv") };
    });
    assert.deepEqual(answers.missing, [{ error: "not read file." }, { value: "" }]);
    assert.deepEqual(answers.link, answers.missing);
  } finally {
    await desk.stop();
    rmSync(base, { recursive: true, force: true });
  }
});

test("a base folder whose name is not UTF-8 lists, reads and watches its log", { timeout: TIMEOUT }, async () => {
  const root = mkdtempSync(join(tmpdir(), "vexdesk-e2e-odd-"));
  const odd = Buffer.concat([Buffer.from(root + "/b"), Buffer.from([0xff, 0xfe]), Buffer.from("se")]);
  const out = Buffer.concat([odd, Buffer.from("/out")]);
  const log = Buffer.concat([out, Buffer.from("/log.tsv")]);
  mkdirSync(out, { recursive: true });
  writeFileSync(log, "h\nA\n");
  // Node names a working folder by text only; the shell enters it by its bytes.
  const starter = join(root, "start");
  writeFileSync(starter, `#!/bin/sh\ncd "$(printf 'b\\377\\376se')" && exec "${vexdeskPath}"\n`);
  chmodSync(starter, 0o755);
  const desk = await startDesk({ cwd: root, program: starter });
  try {
    assert.equal(await inPage(desk, (c) => c.invoke("get_path")), `${root}/b\uFFFD\uFFFDse`);
    const list = JSON.parse(await inPage(desk, (c) => c.invoke("get_loglists")));
    assert.deepEqual(list.map((entry) => entry.filename), ["log.tsv"]);
    assert.equal(await inPage(desk, (c) => c.invoke("get_filelog", { filename: "log.tsv" })), "h\nA\n");
    await inPage(desk, async (c) => {
      window.__rows = [];
      await c.listen("logrefresh", (event, payload) => window.__rows.push(payload));
      await c.invoke("start_logwatch", { filename: "log.tsv" });
    });
    appendFileSync(log, "B\n");
    await waitFor("the new row", () => desk.page.evaluate(() => window.__rows.includes("3\nh\nA\nB\n")));
    // Nothing was made beside the folder.
    assert.deepEqual(readdirSync(root).sort(), ["b\uFFFD\uFFFDse", "start"]);
  } finally {
    await desk.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test("a 20 MB event answer is refused without holding it", { timeout: TIMEOUT }, async () => {
  const answer = Buffer.alloc(20 * 1024 * 1024, "7");
  const maker = await startServer(
    (request, response) => response.writeHead(200, { "Content-Type": "application/json" }).end(answer),
    makerPort,
  );
  const desk = await startDesk();
  try {
    const before = residentKib(desk.child.pid);
    let highest = before;
    const sampler = setInterval(() => (highest = Math.max(highest, residentKib(desk.child.pid))), 100);
    try {
      for (let i = 0; i < 8; i++) {
        assert.equal(
          await inPage(desk, (c) => c.invoke("get_eventvalue", { musumename: "", eventname: "x", force: true })),
          "",
        );
        // The page answers between lookups.
        assert.equal(await desk.page.evaluate(() => 6 * 7), 42);
      }
    } finally {
      clearInterval(sampler);
    }
    assert.ok(maker.hits.length >= 8, `${maker.hits.length} requests`);
    assert.ok(highest - before < 50 * 1024, `grew by ${highest - before} KiB`);
  } finally {
    await desk.stop();
    await maker.close();
  }
});

test("without a display the program stops with the application's run error", { timeout: TIMEOUT }, async () => {
  const cases = [
    { platform: undefined, display: undefined },
    { platform: "xcb", display: undefined },
    { platform: "xcb", display: ":987" },
  ];
  for (const { platform, display } of cases) {
    const env = { ...process.env, QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu" };
    for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"]) delete env[name];
    if (platform) env.QT_QPA_PLATFORM = platform;
    if (display) env.DISPLAY = display;
    const base = makeBaseFolder();
    // The runtime folder and home of this start alone: another test's vexdesk runs beside it.
    env.XDG_RUNTIME_DIR = base;
    env.XDG_CACHE_HOME = join(base, "cache");
    const home = join(base, "home");
    mkdirSync(home, { mode: 0o700 });
    const child = spawn(ownHome, [home, vexdeskPath], { cwd: base, env, stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const code = await new Promise((resolve) => child.once("exit", (c) => resolve(c)));
    rmSync(base, { recursive: true, force: true });
    assert.equal(code, 101, `${platform} ${display}: ${stderr}`);
    assert.match(stderr, /^error while running quorin application: .+\n$/, `${platform} ${display}`);
  }
});

// The user's vexdesk, with no runtime folder set (a console, `su`), where another user made the
// temporary folder's work folder first. Their link there to a private file of the user's is not
// read: its text never goes out as the lookup word. An event file of the user's own far over any
// event name's length counts as no event and is not read whole at each poll.
test("the event file is read only as the user's own short file in their own work folder", { timeout: TIMEOUT }, async (t) => {
  if (process.getuid() !== 0) {
    t.skip("needs root to act as two users");
    return;
  }
  const user = testUser();
  const secret = "SECRETWORD";
  const maker = await startServer((request, response) => response.writeHead(404).end(), makerPort);
  const m = mkdtempSync(join(tmpdir(), "vexdesk-e2e-event-"));
  chmodSync(m, 0o755);
  const home = join(m, "home");
  mkdirSync(home, { mode: 0o700 });
  chownSync(home, user.uid, user.gid);
  // Fresh for the whole test: a time to come counts as just written.
  const later = new Date(Date.now() + 3600 * 1000);
  const own = (path) => {
    chownSync(path, user.uid, user.gid);
    utimesSync(path, later, later);
  };
  const cases = [
    {
      name: "another user's work folder with a link to a private file of the user's",
      lay: () => {
        const shared = join(m, "shared");
        mkdirSync(shared);
        chmodSync(shared, 0o1777);
        writeFileSync(join(home, "private.txt"), secret, { mode: 0o600 });
        own(join(home, "private.txt"));
        const script = 'mkdir -m 755 "$W" && ln -s "$T" "$W/scr_ikusei_event.txt"';
        execFileSync("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-ec", script], {
          env: { ...process.env, W: join(shared, `vexscan-${user.uid}`), T: join(home, "private.txt") },
        });
        return shared;
      },
    },
    {
      name: "a 256 MiB event file of the user's own",
      lay: () => {
        const temp = join(m, "own-tmp");
        mkdirSync(join(temp, `vexscan-${user.uid}`), { recursive: true, mode: 0o700 });
        for (const folder of [temp, join(temp, `vexscan-${user.uid}`)]) chownSync(folder, user.uid, user.gid);
        const file = join(temp, `vexscan-${user.uid}`, "scr_ikusei_event.txt");
        // Not UTF-8, so that a read of it all never becomes a lookup word of 256 MiB.
        writeFileSync(file, Buffer.from([0xff]));
        truncateSync(file, 256 * 1024 * 1024);
        own(file);
        return temp;
      },
      readBound: 16 * 1024 * 1024,
    },
  ];
  try {
    for (const { name, lay, readBound } of cases) {
      const desk = await startDesk({ user, home, env: { TMPDIR: lay(), XDG_RUNTIME_DIR: undefined } });
      try {
        const readBytes = () => Number(/^rchar: (\d+)/m.exec(readFileSync(`/proc/${desk.child.pid}/io`, "utf8"))[1]);
        const before = readBytes();
        // Three polls of its own, and lookups the page asks for without an event name.
        for (let i = 0; i < 3; i++) {
          assert.equal(await inPage(desk, (c) => c.invoke("get_eventvalue", { musumename: "", eventname: "", force: true })), "", name);
          await new Promise((resolve) => setTimeout(resolve, 1000));
        }
        assert.deepEqual(maker.hits.filter((hit) => hit.includes("kwd=")), [], name);
        if (readBound) assert.ok(readBytes() - before < readBound, `${name}: read ${readBytes() - before} bytes`);
      } finally {
        await desk.stop();
      }
    }
  } finally {
    await maker.close();
    rmSync(m, { recursive: true, force: true });
  }
});
