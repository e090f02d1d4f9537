// vexdesk's host end to end: the real program on Qt's offscreen platform, driven through its
// remote debugging port.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, sep } from "node:path";
import { test } from "node:test";
import { deflateSync } from "node:zlib";
import { inPage, makeBaseFolder, offscreenWithScreen, pageDir, startDesk } from "./support/desk.mjs";

const TIMEOUT = 180000;
const PAGE_ORIGIN = "vexdesk://localhost";
const ASSET_ORIGIN = "asset://localhost";

function pageFiles(dir = pageDir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return pageFiles(path);
    return [{ key: "/" + relative(pageDir, path).split(sep).join("/"), bytes: readFileSync(path) }];
  });
}

function expectedPolicy() {
  const index = readFileSync(join(pageDir, "index.html"), "utf8");
  const tag = /<script\b[^>]*\btype\s*=\s*["']?module["']?[^>]*>/i.exec(index)[0];
  const src = /\bsrc\s*=\s*["']([^"']+)["']/i.exec(tag)[1];
  const script = readFileSync(join(pageDir, new URL(src, "http://page/").pathname));
  const hash = createHash("sha256").update(script).digest("base64");
  return (
    `default-src 'self'; img-src 'self' asset: ${ASSET_ORIGIN}; ` +
    `connect-src ipc: ipc://localhost; script-src 'self' 'sha256-${hash}'`
  );
}

// Fetches one address from the page as bytes (base64) with its status and type.
function get(desk, address) {
  return desk.page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const request = new XMLHttpRequest();
        request.open("GET", url);
        request.responseType = "arraybuffer";
        request.onload = () => {
          let text = "";
          for (const byte of new Uint8Array(request.response)) text += String.fromCharCode(byte);
          resolve({ status: request.status, type: request.getResponseHeader("content-type"), body: btoa(text) });
        };
        request.onerror = () => resolve({ status: 0 });
        request.send();
      }),
    address,
  );
}

test("the window, the embedded page and its content security policy", { timeout: TIMEOUT }, async () => {
  // A screen with room for the configured size: the window is made smaller on a screen without.
  const screen = makeBaseFolder();
  const desk = await startDesk({ env: { QT_QPA_PLATFORM: offscreenWithScreen(screen, 2200, 2200) } });
  try {
    assert.equal(await inPage(desk, (c) => c.invoke("window.title")), "Tallivex");
    assert.deepEqual(await inPage(desk, (c) => c.invoke("window.inner_size")), { width: 800, height: 980 });
    assert.equal(await desk.page.title(), "Tallivex");

    // The policy arrives with the document, with the hash of the page script, and is in force:
    // the page may not even read its own origin over the network.
    const policy = await desk.page.evaluate(
      () => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
    );
    assert.equal(policy, expectedPolicy());
    assert.equal((await get(desk, "/index.html")).status, 0);

    // With the policy lifted for the test, every key answers its decoded bytes.
    const session = await desk.page.target().createCDPSession();
    await session.send("Page.setBypassCSP", { enabled: true });
    await desk.page.reload({ waitUntil: "load" });
    const meta = `<meta http-equiv="Content-Security-Policy" content="${policy}">`;
    let indexServed = null;
    const served = new Map();
    for (const { key, bytes } of pageFiles()) {
      const answer = await get(desk, PAGE_ORIGIN + key);
      assert.equal(answer.status, 200, key);
      const body = Buffer.from(answer.body, "base64");
      served.set(key, body);
      if (key.endsWith(".html")) {
        assert.ok(body.includes(meta), `${key} carries the policy`);
        assert.deepEqual(Buffer.from(body.toString("latin1").replace(meta, ""), "latin1"), bytes, key);
        if (key === "/index.html") indexServed = answer;
      } else {
        assert.deepEqual(body, bytes, key);
      }
    }
    // The icon font's own sheet and font folder ride along; each font there answers the same
    // bytes as the hashed copy under /assets/ that the page's styles use.
    assert.match(served.get("/fonts/all.min.css")?.toString() ?? "", /Font Awesome Free 6\.2\.1/);
    for (const family of ["fa-brands-400", "fa-regular-400", "fa-solid-900", "fa-v4compatibility"]) {
      for (const ext of [".ttf", ".woff2"]) {
        const copy = served.get(`/webfonts/${family}${ext}`);
        const hashed = [...served.keys()].find(
          (key) => key.startsWith(`/assets/${family}`) && key.endsWith(ext),
        );
        assert.ok(copy && hashed, `${family}${ext} in both folders`);
        assert.deepEqual(copy, served.get(hashed), `${family}${ext}`);
      }
    }
    assert.equal(served.get("/webfonts/fa-solid-900.ttf").length, 397420);
    // Paths with no key, with or without the fallbacks, answer the page document.
    for (const path of ["/no/such/file.js", "/index", "/", ""]) {
      const answer = await get(desk, PAGE_ORIGIN + path);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.body, indexServed.body, path);
      assert.match(answer.type, /^text\/html/, path);
    }
  } finally {
    await desk.stop();
    rmSync(screen, { recursive: true, force: true });
  }
});

test("the page bridge: rejections, programs of the scope and events", { timeout: TIMEOUT }, async () => {
  // A stand-in vexscan along PATH that echoes its arguments; a decoy in the current folder, on
  // a PATH entry naming the current folder, must never run.
  const bin = mkdtempSync(join(tmpdir(), "vexdesk-e2e-bin-"));
  const base = makeBaseFolder();
  const script = '#!/bin/sh\nfor a in "$@"; do echo "arg:$a"; done\necho "to stderr" >&2\nexit 3\n';
  writeFileSync(join(bin, "vexscan"), script);
  chmodSync(join(bin, "vexscan"), 0o755);
  writeFileSync(join(base, "vexscan"), "#!/bin/sh\necho decoy\nexit 9\n");
  chmodSync(join(base, "vexscan"), 0o755);
  const desk = await startDesk({ cwd: base, env: { PATH: `.::${bin}:${process.env.PATH}` } });
  try {
    const rejection = (command, args) =>
      inPage(desk, (c, [cmd, a]) => c.invoke(cmd, a).then(() => "accepted", (e) => e.message), [command, args]);
    const cases = [
      ["no_such_command", {}, "Command no_such_command not found"],
      ["event.listen", { event: "x" },
        "invalid args `handler` for command `event.listen`: command event.listen missing required key handler"],
      ["event.listen", { event: 5, handler: 1 },
        "invalid args `event` for command `event.listen`: invalid type: integer `5`, expected a string"],
      ["fs.read_text_file", { path: "/etc/passwd" }, "Command fs.read_text_file not allowed by ACL"],
      ["shell.execute", { program: "vexscan" }, "Command shell.execute not allowed by ACL"],
      ["shell.kill", { pid: 1 }, "Command shell.kill not allowed by ACL"],
      ["http.fetch", { url: "http://127.0.0.1/" }, "Command http.fetch not allowed by ACL"],
      ["dialog.open", {}, "Command dialog.open not allowed by ACL"],
      ["shell.spawn", { program: "sh", args: ["-c", "true"] },
        "program not allowed on the configured shell scope: sh"],
      ["shell.spawn", { program: "vexscan.exe", args: [] },
        "program not allowed on the configured shell scope: vexscan.exe"],
    ];
    for (const [command, args, text] of cases) {
      assert.equal(await rejection(command, args), text, command);
    }

    // A program of the scope: the pid at once, arguments one by one, output lines, its end.
    const args = ["two words", "$HOME;rm -rf x", "*", ""];
    const pid = await inPage(desk, (c, a) => c.invoke("shell.spawn", { program: "vexscan", args: a }), args);
    assert.ok(Number.isInteger(pid) && pid > 0, `pid ${pid}`);
    const events = await inPage(
      desk,
      (c, p) =>
        new Promise((resolve) => {
          const check = () => {
            const list = c.children.get(p) ?? [];
            if (list.some((e) => e.kind === "close")) resolve(list);
            else setTimeout(check, 50);
          };
          check();
        }),
      pid,
    );
    assert.deepEqual(
      events.filter((e) => e.kind === "stdout").map((e) => e.data),
      args.map((a) => `arg:${a}`),
    );
    assert.deepEqual(events.filter((e) => e.kind === "stderr").map((e) => e.data), ["to stderr"]);
    assert.deepEqual(events.at(-1), { kind: "close", data: JSON.stringify({ code: 3, signal: null }) });

    // Events reach every listener: from the page's emit and from the native poller thread.
    const heard = await inPage(
      desk,
      async (c) => {
        const got = { a: [], b: [], native: 0, native2: 0 };
        await c.listen("ping", (e, p) => got.a.push(p));
        await c.listen("ping", (e, p) => got.b.push(p));
        await c.invoke("event.emit", { event: "ping", payload: "hello" });
        await c.invoke("event.emit", { event: "nobody-listens", payload: "x" });
        await new Promise((resolve) => {
          c.listen("eventrefresh", () => got.native++);
          c.listen("eventrefresh", () => {
            got.native2++;
            if (got.native2 >= 2) resolve();
          });
        });
        return got;
      },
    );
    assert.deepEqual(heard.a, ["hello"]);
    assert.deepEqual(heard.b, ["hello"]);
    assert.ok(heard.native >= 1 && heard.native2 >= 2, JSON.stringify(heard));
  } finally {
    await desk.stop();
    rmSync(bin, { recursive: true, force: true });
    rmSync(base, { recursive: true, force: true });
  }
});

// A 32 x 32 opaque RGBA PNG.
function smallPng() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(32, 0);
  header.writeUInt32BE(32, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(32 * 4, 200)]);
  const pixels = Buffer.concat(Array.from({ length: 32 }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("the asset protocol serves images below screenshot/ only", { timeout: TIMEOUT }, async () => {
  const base = makeBaseFolder();
  const png = join(base, "source.png");
  writeFileSync(png, smallPng());
  mkdirSync(join(base, "screenshot"));
  mkdirSync(join(base, "screenshot2"));
  copyFileSync(png, join(base, "screenshot", "shot 1.png"));
  copyFileSync(png, join(base, "outside.png"));
  copyFileSync(png, join(base, "screenshot2", "sibling.png"));
  symlinkSync(join(base, "outside.png"), join(base, "screenshot", "link.png"));
  const desk = await startDesk({ cwd: base });
  try {
    const loads = (path) =>
      desk.page.evaluate(
        (origin, p) =>
          new Promise((resolve) => {
            const image = new Image();
            image.onload = () => resolve(image.naturalWidth);
            image.onerror = () => resolve(0);
            image.src = `${origin}/${encodeURIComponent(p)}`;
          }),
        ASSET_ORIGIN,
        path,
      );
    const cases = [
      ["screenshot/shot 1.png", 32],
      [join(base, "screenshot", "shot 1.png"), 32],
      ["outside.png", 0],
      ["screenshot/../outside.png", 0],
      ["screenshot/link.png", 0],
      ["screenshot2/sibling.png", 0],
      [join(base, "outside.png"), 0],
      ["screenshot/missing.png", 0],
    ];
    for (const [path, width] of cases) assert.equal(await loads(path), width, path);
    assert.equal(await inPage(desk, (c) => c.bridge.assetOrigin), ASSET_ORIGIN);
    assert.equal(await inPage(desk, (c) => c.bridge.pathSeparator), "/");
  } finally {
    await desk.stop();
    rmSync(base, { recursive: true, force: true });
  }
});
