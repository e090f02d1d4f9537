// Logging from folders whose names are not UTF-8: the real vexdesk, its page and its children
// found and run by the folders' own bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  logHeader as header,
  logRow as row,
  runningScanners,
  scannerStarts,
  startPageDesk,
  waitFor,
} from "./support/page_env.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const kStartLine = /^ロギングを開始しました。プロセスは \d+ です$/;

const consoleLines = (desk) =>
  desk.page.evaluate(() =>
    [...document.querySelectorAll(".console li")].filter((li) => !li.querySelector("img")).map((li) => li.textContent),
  );
const busy = (desk) => desk.page.evaluate(() => !!document.querySelector(".console li img.rotate"));
const bytes = (...parts) => Buffer.concat(parts.map((part) => (typeof part === "string" ? Buffer.from(part) : part)));

test("a base folder and a program folder whose names are not UTF-8 log and chart", async (t) => {
  const root = fs.mkdtempSync(join(tmpdir(), "vexdesk-page-odd-"));
  // The desk's own program, its scanner and taskkill lie in one such folder, its base in another.
  const programs = bytes(root, "/bin", Buffer.from([0xff]));
  const base = bytes(root, "/b", Buffer.from([0xff, 0xfe]), "se");
  const world = { base: root, bin: join(root, "path"), temp: join(root, "tmp"), scan: join(root, "scan") };
  for (const dir of [programs, base, world.bin, world.temp, world.scan]) fs.mkdirSync(dir);
  // A copy, not a link: the program's folder is where the program file itself lies.
  const desk = bytes(programs, "/vexdesk");
  fs.copyFileSync(resolve(process.env.VEXDESK_BINARY), desk);
  fs.chmodSync(desk, 0o755);
  fs.symlinkSync(join(here, "support", "vexscan"), bytes(programs, "/vexscan"));
  fs.symlinkSync(resolve(process.env.TASKKILL), bytes(programs, "/taskkill"));
  // Node names a working folder and a program by text only; the shell uses their bytes.
  const starter = join(root, "start");
  fs.writeFileSync(
    starter,
    `#!/bin/sh\ncd "${root}/$(printf 'b\\377\\376se')" && exec "${root}/$(printf 'bin\\377')/vexdesk"\n`,
  );
  fs.chmodSync(starter, 0o755);

  const started = await startPageDesk(world, { VEXDESK_BINARY: starter }).catch((error) => {
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  });
  t.after(async () => {
    await started.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  await waitFor("the start-up stop", async () => !(await busy(started)));

  const logName = await started.page.evaluate(() => document.querySelector("header input").value);
  await started.page.evaluate(() => document.querySelector("#start").click());
  await waitFor("the start line", async () => (await consoleLines(started)).some((line) => kStartLine.test(line)));
  const log = bytes(base, "/out/", logName);
  await waitFor("the log's header row", () => {
    try {
      return fs.readFileSync(log, "utf8") === row(header);
    } catch {
      return false;
    }
  });
  assert.equal(scannerStarts(world).length, 1);
  assert.equal(runningScanners(world).length, 1);

  const rows = [
    ["ジュニア級7月前半", "120", "110", "100", "90", "80", "150", "普通"],
    ["ジュニア級7月後半", "130", "115", "100", "95", "85", "170", "絶好調"],
  ];
  for (const fields of rows) fs.appendFileSync(log, row(fields));
  const printed = (fields) => `${fields[0]}, ${fields.slice(1).join("\t")}`;
  await waitFor("the rows in the console", async () => (await consoleLines(started)).includes(printed(rows[1])));
  await waitFor("the charts", async () => (await started.page.evaluate(() => window.tallivexCharts())).line.labels.length === 2);
  const shown = await started.page.evaluate(() => window.tallivexCharts());
  assert.deepEqual(shown.line.labels, ["Jr.7月前半", "Jr.7月後半"]);
  assert.deepEqual(shown.polar.datasets[0].data, [130, 115, 100, 95, 85]);

  // Stop ends the scanner through the taskkill beside the program.
  await started.page.evaluate(() => document.querySelector("#stop").click());
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);

  // The log went into the base folder's own out/, and no folder was made under another name.
  assert.deepEqual(fs.readdirSync(base), ["out"]);
  assert.deepEqual(fs.readdirSync(root).sort(), ["bin\uFFFD", "b\uFFFD\uFFFDse", "path", "scan", "start", "tmp"]);
  assert.deepEqual(started.errors, []);
});
