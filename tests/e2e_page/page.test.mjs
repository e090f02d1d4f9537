// The page on the real vexdesk: logging control, console, charts, log list, event check and the
// screenshot gallery, driven through puppeteer-core.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  appendFileSync,
  chmodSync,
  chownSync,
  existsSync,
  lchownSync,
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  logHeader as header,
  logRow as row,
  makeWorld,
  runningScanners,
  scannerStarts,
  sleep,
  startDeskOnX,
  startGameDisplay,
  startMakerServer,
  startPageDesk,
  waitFor,
} from "./support/page_env.mjs";
import { testUser } from "../e2e/support/desk.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "..", "artifacts");

const kFirstLine = "Start をクリックするとロギングを開始します";
const kStopped = "ロギングを停止しました";
const kNoFileName = "ファイル名が必要です";
const kBadFileName = "このファイル名は使えません";
const kStartLine = /^ロギングを開始しました。プロセスは \d+ です$/;

const consoleLines = (desk) =>
  desk.page.evaluate(() =>
    [...document.querySelectorAll(".console li")].filter((li) => !li.querySelector("img")).map((li) => li.textContent),
  );
// A row of a log in the console: the period, ", " and the other fields.
const printedRow = (fields) => `${fields[0]}, ${fields.slice(1).join("\t")}`;
// Rows whose period names their number: "クラシック級<i>日" is charted as "Cl.<i>日".
const numberedRow = (i) => [`クラシック級${i}日`, String(100 + (i % 1000)), "110", "120", "130", "140", String(i), "普通"];
const busy = (desk) => desk.page.evaluate(() => !!document.querySelector(".console li img.rotate"));
const disabled = (desk, selector) => desk.page.evaluate((s) => document.querySelector(s).disabled, selector);
const charts = (desk) => desk.page.evaluate(() => window.tallivexCharts());
const count = (lines, wanted) => lines.filter((line) => (wanted instanceof RegExp ? wanted.test(line) : line === wanted)).length;
const chooseTab = (desk, label) =>
  desk.page.evaluate((text) => {
    const tab = [...document.querySelectorAll(".mdc-tab")].find((t) => t.textContent.trim() === text);
    tab.click();
  }, label);
// Clicks through the DOM: the page's CSS zoom puts puppeteer's pointer beside its target.
const click = (desk, selector) => desk.page.evaluate((s) => document.querySelector(s).click(), selector);
// Replaces the text of an input as typing would.
async function retype(desk, input, text) {
  await input.evaluate((node) => {
    node.focus();
    node.select();
  });
  await desk.page.keyboard.type(text);
}

// A world (of `worldOptions`) and vexdesk in a real window for the test `t`; both go when it ends,
// and `also` runs then too.
async function deskOnX(t, also = async () => {}, worldOptions = {}) {
  const world = makeWorld(worldOptions);
  const screen = await startDeskOnX(world);
  t.after(async () => {
    await screen.stop();
    world.remove();
    await also();
  });
  return { world, screen, desk: screen.desk };
}

// A world (of `worldOptions`) and vexdesk on the page's own screen, with the fake game on an X
// server of its own for captures, for the test `t`; all go when it ends.
async function deskWithGame(t, worldOptions) {
  const world = makeWorld(worldOptions);
  const display = await startGameDisplay(join(here, "..", "..", "vexdesk", "page", "public", "128x128.png"));
  const desk = await startPageDesk(world, { DISPLAY: display.display });
  t.after(async () => {
    await desk.stop();
    display.stop();
    world.remove();
  });
  return { world, desk };
}

// Asks the page for an answer every 100 ms until `done` holds; each must come within `answerMs`,
// and `done` within `withinMs`.
async function answersUntil(desk, what, done, { answerMs, withinMs = 30000 }) {
  const start = Date.now();
  for (;;) {
    const asked = Date.now();
    const answered = await Promise.race([desk.page.evaluate(() => true), sleep(answerMs).then(() => false)]);
    assert.ok(answered, `${what}: the page did not answer within ${answerMs} ms, ${asked - start} ms in`);
    if (await done()) return;
    assert.ok(Date.now() - start < withinMs, `${what}: not done within ${withinMs} ms`);
    await sleep(100);
  }
}

async function waitForLines(desk, wanted, times) {
  return waitFor(`${times} × "${wanted}"`, async () => count(await consoleLines(desk), wanted) === times);
}

test("logging: start-up stop, start and stop, rows in the console and the charts", async (t) => {
  const world = makeWorld();
  const leftover = join(world.base, "leftover.tsv");
  const desk = await startPageDesk(world, { LEFTOVER_SCAN: leftover });
  t.after(async () => {
    await desk.stop();
    world.remove();
  });

  // The scanner left from an earlier run is ended; the console keeps its first line only.
  await waitFor("the left-over scanner to start", () => scannerStarts(world).includes(leftover));
  await waitFor("the left-over scanner to end", () => runningScanners(world).length === 0);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  assert.deepEqual(await consoleLines(desk), [kFirstLine]);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);

  // A double click on Start starts one scanner.
  const logName = await desk.page.evaluate(() => document.querySelector("header input").value);
  assert.match(logName, /^\d{14}\.tsv$/);
  await desk.page.evaluate(() => {
    document.querySelector("#start").click();
    document.querySelector("#start").click();
  });
  await waitForLines(desk, kStartLine, 1);
  await sleep(1500);
  const log = join(world.base, "out", logName);
  assert.deepEqual(scannerStarts(world).slice(1), [log]);
  assert.equal(runningScanners(world).length, 1);
  assert.equal(count(await consoleLines(desk), kStartLine), 1);
  assert.ok(await busy(desk));
  assert.equal(await disabled(desk, "#start"), true);
  assert.equal(await disabled(desk, "#stop"), false);
  // The log folder was there before the scanner started, so the log has its header row.
  assert.equal(readFileSync(log, "utf8"), row(header));

  const rows = [
    ["ジュニア級7月前半", "120", "110", "100", "90", "80", "150", "普通"],
    ["ジュニア級7月後半", "130", "115", "100", "95", "85", "170", "絶好調"],
    ["ジュニア級8月前半", "140", "120", "110", "95", "90", "190", "好調"],
    ["ジュニア級8月後半", "150", "125", "115", "100", "95", "210", "好調"],
    ["クラシック級1月前半", "160", "130", "120", "105", "100", "230", "不調"],
  ];
  for (const fields of rows) {
    appendFileSync(log, row(fields));
    await sleep(150);
  }
  await waitForLines(desk, printedRow(rows.at(-1)), 1);
  await sleep(500);
  const lines = await consoleLines(desk);
  assert.deepEqual(lines.slice(2), [printedRow(header), ...rows.map(printedRow)]);

  await waitFor("the charts", async () => (await charts(desk)).line.labels.length === rows.length);
  const shown = await charts(desk);
  assert.deepEqual(shown.line.labels, ["Jr.7月前半", "Jr.7月後半", "Jr.8月前半", "Jr.8月後半", "Cl.1月前半"]);
  assert.deepEqual(
    shown.line.datasets.map((set) => [set.label, set.data, set.visible]),
    header.slice(1, 7).map((label, i) => [label, rows.map((r) => r[i + 1]), i < 5]),
  );
  assert.deepEqual(shown.polar.datasets[0].data, [160, 130, 120, 105, 100]);
  assert.deepEqual(shown.condition.labels, ["絶好調", "好調", "普通", "不調", "絶不調", "やる気ダウン"]);
  assert.deepEqual(shown.condition.datasets[0].data, [1, 2, 1, 1, 0, 2]);
  mkdirSync(artifacts, { recursive: true });
  await desk.page.screenshot({ path: join(artifacts, "page_main.png") });

  // Stop: one line for the run, the scanner gone, the busy mark hidden.
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 1);
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);
  await sleep(500);
  assert.equal(count(await consoleLines(desk), kStopped), 1);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);

  // A second run under a name typed into the field.
  await retype(desk, await desk.page.$("header input"), "second.tsv");
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 2);
  const second = join(world.base, "out", "second.tsv");
  await waitFor("the second log", () => existsSync(second));
  const extra = ["クラシック級1月後半", "170", "135", "125", "110", "105", "250", "好調"];
  appendFileSync(second, row(extra));
  await waitForLines(desk, printedRow(extra), 1);
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 2);

  // A scanner that ends only after the next start: its end closes its own run and leaves the
  // new one running.
  writeFileSync(join(world.scan, "linger"), "");
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 3);
  await click(desk, "#stop");
  await waitFor("the stop", async () => !(await disabled(desk, "#start")));
  // Let the stop's taskkill finish: it ends every scanner running at that moment.
  await sleep(1000);
  assert.equal(runningScanners(world).length, 0);
  await click(desk, "#start");
  await waitForLines(desk, kStartLine, 4);
  await waitForLines(desk, kStopped, 3);
  await sleep(1000);
  assert.equal(count(await consoleLines(desk), kStopped), 3);
  assert.equal(runningScanners(world).length, 1);
  assert.ok(await busy(desk));
  assert.equal(await disabled(desk, "#stop"), false);
  await click(desk, "#stop");
  await waitForLines(desk, kStopped, 4);
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);
  await sleep(500);
  assert.equal(count(await consoleLines(desk), kStopped), 4);
  assert.equal(count(await consoleLines(desk), kStartLine), 4);
  assert.deepEqual(desk.errors, []);
});

test("log list and event check", async (t) => {
  const maker = await startMakerServer();
  const world = makeWorld();
  const out = join(world.base, "out");
  mkdirSync(out);
  const logs = {
    "a.tsv": [["ジュニア級7月前半", "100", "100", "100", "100", "100", "100", "普通"]],
    "b.tsv": [
      ["シニア級1月前半", "500", "400", "300", "200", "100", "900", "絶不調"],
      ["育成完了", "600", "500", "400", "300", "200", "1000", ""],
    ],
    "c.tsv": [],
  };
  for (const [name, rows] of Object.entries(logs)) {
    writeFileSync(join(out, name), row(header) + rows.map(row).join(""));
  }
  const desk = await startPageDesk(world);
  t.after(async () => {
    await desk.stop();
    world.remove();
    await maker.close();
  });
  await waitFor("the start-up stop", async () => !(await busy(desk)));

  // A scanner that cannot be started leaves the page stopped and the console as it was.
  rmSync(join(world.bin, "vexscan"));
  await click(desk, "#start");
  await sleep(1000);
  assert.deepEqual(await consoleLines(desk), [kFirstLine]);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);

  // The list, newest listed first; a click loads that log into the charts.
  await chooseTab(desk, "ログリスト");
  const table = () =>
    desk.page.evaluate(() =>
      [...document.querySelectorAll(".logs tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent)),
    );
  await waitFor("the log table", async () => (await table()).length === 3);
  const listed = await table();
  assert.deepEqual(listed.map((cells) => cells[0]), ["c.tsv", "b.tsv", "a.tsv"]);
  for (const cells of listed) assert.match(cells[1], /^\d{4}\/\d\d\/\d\d \d\d:\d\d$/);
  await desk.page.evaluate(() => document.querySelectorAll(".logs tbody tr")[1].cells[1].click());
  await waitFor("the charts of b.tsv", async () => (await charts(desk)).line.labels.length === 2);
  const shown = await charts(desk);
  assert.deepEqual(shown.line.labels, ["Sr.1月前半", "育成完了"]);
  assert.deepEqual(shown.line.datasets[0].data, ["500", "600"]);
  assert.deepEqual(shown.polar.datasets[0].data, [600, 500, 400, 300, 200]);
  assert.deepEqual(shown.condition.datasets[0].data, [0, 0, 0, 0, 1, 1]);
  await chooseTab(desk, "コンソール");
  assert.deepEqual(await consoleLines(desk), [kFirstLine, "b.tsvを読み込みました"]);

  // The Events panel: Enter in either field and the button search; typing alone sends nothing.
  const choice = (select, value) => ({ select, value });
  maker.answers.set(
    "夏合宿",
    JSON.stringify({ eventName: "夏合宿(2年目)にて", events: [choice("上", "体力+10\\nやる気アップ"), choice("下", "スキルPt+20")] }),
  );
  maker.answers.set(
    "markup",
    JSON.stringify({
      eventName: "<b>太字</b>",
      events: [choice("<i>斜体</i>", "<img src=x>\\n<script>window.hacked=1</script>")],
    }),
  );
  maker.answers.set("shape", JSON.stringify({ eventName: 5, events: "x" }));
  const searches = () => maker.requests.filter((url) => url.searchParams.get("kwd") !== "");
  const eventView = () =>
    desk.page.evaluate(() => {
      const result = document.querySelector(".events .event-result");
      return {
        title: result.querySelector(".event-title").textContent,
        choices: [...result.querySelectorAll(".choice")].map((card) => ({
          select: card.querySelector(".choice-select").textContent,
          lines: [...card.querySelector(".choice-value").childNodes].map((n) => (n.nodeName === "BR" ? "<br>" : n.textContent)),
        })),
        elements: [...result.querySelectorAll("b, i, img, script")].length,
      };
    });
  await chooseTab(desk, "イベントチェック");
  const [eventField, nameField] = await desk.page.$$(".events input");
  await retype(desk, eventField, "夏合宿");
  await retype(desk, nameField, "スペシャルウィーク");
  await sleep(500);
  assert.equal(searches().length, 0);
  await nameField.press("Enter");
  await waitFor("the search", async () => (await eventView()).title === "夏合宿(2年目)にて");
  const asked = searches()[0].searchParams;
  assert.equal(asked.get("kwd"), "夏合宿");
  assert.equal(asked.get("musumename"), "スペシャルウィーク");
  assert.deepEqual((await eventView()).choices, [
    { select: "上", lines: ["体力+10", "<br>", "やる気アップ"] },
    { select: "下", lines: ["スキルPt+20"] },
  ]);

  await retype(desk, eventField, "markup");
  await click(desk, "#search");
  await waitFor("the markup answer", async () => (await eventView()).title === "<b>太字</b>");
  const markup = await eventView();
  assert.deepEqual(markup.choices, [
    { select: "<i>斜体</i>", lines: ["<img src=x>", "<br>", "<script>window.hacked=1</script>"] },
  ]);
  assert.equal(markup.elements, 0);
  assert.equal(await desk.page.evaluate(() => window.hacked), undefined);

  // An answer of the wrong shape leaves the panel as it was, and the panel keeps working.
  await retype(desk, eventField, "shape");
  await eventField.press("Enter");
  await waitFor("the request", () => searches().some((url) => url.searchParams.get("kwd") === "shape"));
  await sleep(500);
  assert.deepEqual(await eventView(), markup);
  await retype(desk, eventField, "夏合宿");
  await eventField.press("Enter");
  await waitFor("the next search", async () => (await eventView()).title === "夏合宿(2年目)にて");
  assert.deepEqual(desk.errors, []);

  // An event pushed while the Console tab shows appears when the Events tab is opened.
  await chooseTab(desk, "コンソール");
  maker.answers.set("追い込み", JSON.stringify({ eventName: "追い込み", events: [choice("はい", "スピード+5")] }));
  const eventFile = join(world.temp, `vexscan-${process.getuid()}`, "scr_ikusei_event.txt");
  mkdirSync(dirname(eventFile), { recursive: true });
  writeFileSync(eventFile, "追い込み");
  await waitFor("the poller's lookup", () => maker.requests.some((url) => url.searchParams.get("kwd") === "追い込み"));
  await sleep(500);
  await chooseTab(desk, "イベントチェック");
  await waitFor("the pushed event", async () => (await eventView()).title === "追い込み");
  assert.deepEqual((await eventView()).choices, [{ select: "はい", lines: ["スピード+5"] }]);
  // The fields kept what was typed.
  assert.deepEqual(
    await desk.page.evaluate(() => [...document.querySelectorAll(".events input")].map((i) => i.value)),
    ["夏合宿", "スペシャルウィーク"],
  );
});

// Any file in out/ can be chosen in the log list, however big. A log of many rows is charted
// from a thinned set of them; one too big to read is refused in the console, and the charts keep
// what they showed. The page answers within 1 s throughout.
test("a big log chosen in the log list is thinned or refused, and the page keeps answering", async (t) => {
  const world = makeWorld();
  const out = join(world.base, "out");
  mkdirSync(out);
  // Rows whose period names their number: "クラシック級<i>日" is charted as "Cl.<i>日".
  const rows = (count) =>
    row(header) +
    Array.from({ length: count }, (_, i) => row([`クラシック級${i}日`, String(100 + i), "100", "100", "100", "100", "100", "普通"])).join("");
  const many = 15000;
  writeFileSync(join(out, "many.tsv"), rows(many));
  writeFileSync(join(out, "huge.tsv"), rows(20000));
  assert.ok(statSync(join(out, "many.tsv")).size < 1024 * 1024);
  const hugeMB = (statSync(join(out, "huge.tsv")).size / (1024 * 1024)).toFixed(1);
  const desk = await startPageDesk(world);
  t.after(async () => {
    await desk.stop();
    world.remove();
  });
  let crashed = false;
  desk.page.on("error", () => (crashed = true));
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  await charts(desk);
  await chooseTab(desk, "ログリスト");
  await waitFor("the log table", () => desk.page.evaluate(() => document.querySelectorAll(".logs tbody tr").length === 2));
  const choose = (name) =>
    desk.page.evaluate((wanted) => {
      const rowOf = [...document.querySelectorAll(".logs tbody tr")].find((tr) => tr.cells[0].textContent === wanted);
      rowOf.cells[0].click();
    }, name);
  const answeringUntil = (what, done) => answersUntil(desk, what, done, { answerMs: 1000 });

  await choose("many.tsv");
  await answeringUntil("many.tsv", async () => (await charts(desk)).line.labels.length !== 1);
  const thinned = await charts(desk);
  assert.equal(thinned.line.labels.length, 500);
  assert.equal(thinned.line.labels[0], "Cl.0日");
  assert.equal(thinned.line.labels.at(-1), `Cl.${many - 1}日`);
  assert.deepEqual(thinned.line.datasets[0].data.slice(0, 2), ["100", String(100 + Math.round((many - 1) / 499))]);
  assert.equal(thinned.line.datasets[0].data.at(-1), String(100 + many - 1));
  assert.deepEqual(thinned.polar.datasets[0].data, [100 + many - 1, 100, 100, 100, 100]);

  await choose("huge.tsv");
  const refusal = `huge.tsvは大きすぎるため読み込みません（${hugeMB} MB、上限 1.0 MB）`;
  await answeringUntil("huge.tsv", async () => {
    await chooseTab(desk, "コンソール");
    const shown = (await consoleLines(desk)).includes(refusal);
    await chooseTab(desk, "ログリスト");
    return shown;
  });
  await sleep(1000);
  assert.deepEqual(await charts(desk), thinned);
  await chooseTab(desk, "コンソール");
  assert.deepEqual(await consoleLines(desk), [kFirstLine, "many.tsvを読み込みました", "huge.tsvを読み込みました", refusal]);
  assert.equal(crashed, false);
  assert.deepEqual(desk.errors, []);
});

// How long the page may take over one answer while a log is watched: far beyond the page's goal
// of 1 s, short of a frozen page.
const kFrozenMs = 5000;

// Types `name` into the file-name field with the keyboard of the X server.
async function typeFileName(screen, name) {
  await screen.pointAt("header input", "click", 1);
  screen.xdotool("key", "ctrl+a");
  screen.xdotool("type", "--delay", 20, name);
  await waitFor("the typed name", () => screen.desk.page.evaluate(() => document.querySelector("header input").value), 5000);
  assert.equal(await screen.desk.page.evaluate(() => document.querySelector("header input").value), name);
}

async function stopWithPointer(screen, world) {
  await screen.pointAt("#stop", "click", 1);
  await waitFor("the scanner to end", () => runningScanners(world).length === 0);
}

// Logging started on a log already far bigger than the log list reads: its earlier rows are
// passed over with one console line saying why, and only the rows appended after the start are
// printed. The page keeps answering, and Stop ends the scanner.
test("Start on a big log in out/: only rows appended after the start, the page answers, Stop works", async (t) => {
  const { world, screen, desk } = await deskOnX(t);
  const out = join(world.base, "out");
  mkdirSync(out);
  const earlier = 70000;
  const rowsText = Array.from({ length: earlier }, (_, i) => row(numberedRow(i))).join("");
  writeFileSync(join(out, "big.tsv"), row(header) + rowsText);
  const size = statSync(join(out, "big.tsv")).size;
  // Well over the most the log list reads, and still quick to write.
  assert.ok(size > 3 * 1024 * 1024);
  const megabytes = (size / (1024 * 1024)).toFixed(1);
  await waitFor("the start-up stop", async () => !(await busy(desk)));

  await typeFileName(screen, "big.tsv");
  await screen.pointAt("#start", "click", 1);
  await waitForLines(desk, kStartLine, 1);
  await waitFor("the scanner's start", () => scannerStarts(world).length === 1);
  const appended = [
    ["シニア級1月前半", "900", "800", "700", "600", "500", "400", "好調"],
    ["シニア級1月後半", "910", "810", "710", "610", "510", "410", "絶好調"],
    ["シニア級2月前半", "920", "820", "720", "620", "520", "420", "普通"],
  ];
  for (const fields of appended) {
    appendFileSync(join(out, "big.tsv"), row(fields));
    await sleep(150);
  }
  await answersUntil(desk, "the rows appended after the start", async () => (await consoleLines(desk)).includes(printedRow(appended.at(-1))), {
    answerMs: kFrozenMs,
    withinMs: 60000,
  });
  await sleep(1000);

  const lines = await consoleLines(desk);
  const passedOver = `big.tsvは大きすぎるため、ロギング開始前の ${earlier + 1} 行は表示しません`;
  const refused = `big.tsvは大きすぎるため読み込みません（${megabytes} MB、上限 1.0 MB）`;
  assert.deepEqual(lines.slice(0, 3), [kFirstLine, lines[1], passedOver]);
  assert.match(lines[1], kStartLine);
  assert.deepEqual(
    lines.filter((line) => line !== refused).slice(3),
    appended.map(printedRow),
  );
  // The charts cannot read the log; the console says so once for the run.
  assert.equal(count(lines, refused), 1);

  await stopWithPointer(screen, world);
  await waitForLines(desk, kStopped, 1);
  assert.deepEqual(desk.errors, []);
});

// The log grows by bursts, each moving its size past another tenth of a MB: the charts' refusal
// of the too-big log names a new size each time, and still shows once for the run.
test("Start on a big log: the charts' too-big line shows once a run however the log grows", async (t) => {
  const { world, screen, desk } = await deskOnX(t);
  const out = join(world.base, "out");
  mkdirSync(out);
  const log = join(out, "big.tsv");
  writeFileSync(log, row(header) + Array.from({ length: 25000 }, (_, i) => row(numberedRow(i))).join(""));
  assert.ok(statSync(log).size > 1024 * 1024);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  await typeFileName(screen, "big.tsv");
  await screen.pointAt("#start", "click", 1);
  await waitForLines(desk, kStartLine, 1);
  const sizes = new Set();
  for (let burst = 0; burst < 3; burst++) {
    // Long enough that 1,500 rows pass a tenth of a MB, few enough that the console keeps them all.
    const rows = Array.from({ length: 1500 }, (_, i) => {
      const fields = numberedRow(30000 + burst * 1500 + i);
      return [fields[0] + "ー".repeat(30), ...fields.slice(1)];
    });
    appendFileSync(log, rows.map(row).join(""));
    sizes.add((statSync(log).size / (1024 * 1024)).toFixed(1));
    await answersUntil(desk, `burst ${burst}`, async () => (await consoleLines(desk)).includes(printedRow(rows.at(-1))), {
      answerMs: kFrozenMs,
      withinMs: 60000,
    });
    await sleep(500);
  }
  assert.equal(sizes.size, 3, [...sizes].join(" "));
  await sleep(1000);
  const tooBig = /^big\.tsvは大きすぎるため読み込みません（[\d.]+ MB、上限 1\.0 MB）$/;
  assert.equal(count(await consoleLines(desk), tooBig), 1);
  assert.deepEqual(desk.errors, []);
});

// On a shared machine another user lays a log of theirs at the name the page filled in at load,
// in an out/ everyone may write (mode 1777). vexdesk runs as an ordinary user; the console and
// the charts show none of the other user's rows, and one console line says why.
test("another user's log at the start name in a shared out/ is not shown as the run's", async (t) => {
  const user = testUser();
  const nobody = 65534;
  const { world, screen, desk } = await deskOnX(t, undefined, { user });
  const out = join(world.base, "out");
  mkdirSync(out);
  chownSync(out, user.uid, user.gid);
  chmodSync(out, 0o1777);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  const name = await desk.page.evaluate(() => document.querySelector("header input").value);
  const log = join(out, name);
  const theirs = [
    ["シニア級1月前半", "900", "800", "700", "600", "500", "400", "好調"],
    ["シニア級1月後半", "910", "810", "710", "610", "510", "410", "絶好調"],
    ["シニア級2月前半", "920", "820", "720", "620", "520", "420", "普通"],
  ];
  writeFileSync(log, row(header) + row(theirs[0]), { mode: 0o666 });
  chownSync(log, nobody, nobody);
  chmodSync(log, 0o666);
  const before = await charts(desk);

  await screen.pointAt("#start", "click", 1);
  await waitForLines(desk, kStartLine, 1);
  await waitFor("the scanner's start", () => scannerStarts(world).length === 1);
  // The other user goes on writing their log while the run goes on.
  for (const fields of theirs.slice(1)) {
    appendFileSync(log, row(fields));
    await sleep(500);
  }
  const refused = `${name}を表示しません（log refused: another user's file）`;
  await waitFor("the refusal, or their rows", async () => {
    const lines = await consoleLines(desk);
    return lines.includes(refused) || lines.includes(printedRow(theirs.at(-1)));
  });
  await sleep(1500);
  const lines = await consoleLines(desk);
  assert.deepEqual(lines, [kFirstLine, lines[1], refused]);
  assert.match(lines[1], kStartLine);
  assert.deepEqual(await charts(desk), before);
  // The log list may still show it.
  await chooseTab(desk, "ログリスト");
  await waitFor("the log table", () => desk.page.evaluate(() => document.querySelectorAll(".logs tbody tr").length === 1));
  assert.equal(statSync(log).uid, nobody);
  assert.deepEqual(desk.errors, []);
});

// The screenshot folder as another user of a shared machine may have laid it; vexdesk runs as an
// ordinary user and nobody lays the traps, at the names of the next two minutes where the name is
// laid. A capture writes nothing there, nor into a file a link leads to, and the console says why.
test("a capture writes nothing through another user's links or into their folder, and says why", async (t) => {
  const user = testUser();
  const nobody = 65534;
  const { world, desk } = await deskWithGame(t, { user });
  const shots = join(world.base, "screenshot");
  const theirFolder = join(world.root, "theirs");
  // A file of the user's own, such as ~/.bashrc.
  const mine = join(world.home, ".bashrc");
  const stamp = (ms) => new Date(ms).toISOString().replace(/\D/g, "").slice(0, 14);
  const nextNames = () => Array.from({ length: 120 }, (_, s) => `${stamp(Date.now() + s * 1000)}.png`);
  const folder = (path, mode, owner) => {
    mkdirSync(path);
    chownSync(path, owner, owner === nobody ? nobody : user.gid);
    chmodSync(path, mode);
  };
  const theirLink = (target, at) => {
    symlinkSync(target, at);
    lchownSync(at, nobody, nobody);
  };
  const refusedLine = (why) => `スクリーンショットを保存しませんでした（${why}）`;
  const cases = [
    {
      what: "a screenshot folder others may write, their links at the next names",
      lay: () => {
        folder(shots, 0o777, user.uid);
        for (const name of nextNames()) theirLink(mine, join(shots, name));
      },
      line: refusedLine(`screenshot folder ${shots} refused: ${shots}: group or others can write it`),
    },
    {
      what: "a shared screenshot folder with the sticky bit, their links at the next names",
      lay: () => {
        folder(shots, 0o1777, user.uid);
        for (const name of nextNames()) theirLink(mine, join(shots, name));
      },
      // The kernel refuses a link at the name as ELOOP, or as EACCES in a folder with the sticky bit.
      line: new RegExp(
        `^スクリーンショットを保存しませんでした（cannot open ${shots}/\\d{14}\\.png: (Too many levels of symbolic links|Permission denied)）$`,
      ),
    },
    {
      what: "a shared screenshot folder with the sticky bit, their files at the next names",
      lay: () => {
        folder(shots, 0o1777, user.uid);
        for (const name of nextNames()) {
          writeFileSync(join(shots, name), "theirs", { mode: 0o666 });
          chownSync(join(shots, name), nobody, nobody);
          chmodSync(join(shots, name), 0o666);
        }
      },
      line: new RegExp(`^スクリーンショットを保存しませんでした（cannot open ${shots}/\\d{14}\\.png: another user's file）$`),
    },
    {
      what: "the screenshot folder another user's link to their folder",
      lay: () => {
        folder(theirFolder, 0o777, nobody);
        theirLink(theirFolder, shots);
      },
      line: refusedLine(`screenshot folder ${shots} refused: ${shots}: owned by another user`),
    },
  ];
  const thumbnails = () => desk.page.evaluate(() => document.querySelectorAll("#screenshots img").length);
  for (const [i, { what, lay, line }] of cases.entries()) {
    rmSync(shots, { recursive: true, force: true });
    rmSync(theirFolder, { recursive: true, force: true });
    writeFileSync(mine, "the user's own\n");
    chownSync(mine, user.uid, user.gid);
    lay();
    const laid = readdirSync(shots).sort();
    await click(desk, "#capture");
    await waitFor(
      `the refusal, or a capture (${what})`,
      async () =>
        (await consoleLines(desk)).length === i + 2 ||
        (await thumbnails()) > 0 ||
        readFileSync(mine, "utf8") !== "the user's own\n",
    );
    await waitFor(`the capture buttons back (${what})`, async () => !(await disabled(desk, "#capture")));
    // Nothing written: the user's file, the folder and what lies in it stay as they were.
    assert.equal(readFileSync(mine, "utf8"), "the user's own\n", what);
    assert.deepEqual(readdirSync(shots).sort(), laid, what);
    for (const name of laid) {
      if (lstatSync(join(shots, name)).isFile()) assert.equal(readFileSync(join(shots, name), "utf8"), "theirs", what);
    }
    if (existsSync(theirFolder)) assert.deepEqual(readdirSync(theirFolder), [], what);
    assert.equal(await thumbnails(), 0, what);
    const said = (await consoleLines(desk)).at(-1);
    if (line instanceof RegExp) assert.match(said, line, what);
    else assert.equal(said, line, what);
  }
  assert.deepEqual(desk.errors, []);
});

// Another program appends many rows fast: the page keeps answering, and once the writer is done
// it holds every row in the console and the charts end at the last one.
test("a fast writer: the page answers promptly afterwards and holds every row appended", async (t) => {
  const { world, screen, desk } = await deskOnX(t);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  const logName = await desk.page.evaluate(() => document.querySelector("header input").value);
  const log = join(world.base, "out", logName);
  await screen.pointAt("#start", "click", 1);
  await waitForLines(desk, kStartLine, 1);
  await waitFor("the log's header row", () => existsSync(log) && readFileSync(log, "utf8") === row(header));

  // 200 rows every 100 ms for 2 s, each batch in one write.
  const batches = 20;
  const perBatch = 200;
  const total = batches * perBatch;
  for (let batch = 0; batch < batches; batch++) {
    const at = Date.now();
    let text = "";
    for (let i = batch * perBatch; i < (batch + 1) * perBatch; i++) text += row(numberedRow(i));
    appendFileSync(log, text);
    await sleep(Math.max(0, at + 100 - Date.now()));
  }
  const last = printedRow(numberedRow(total - 1));
  await answersUntil(
    desk,
    "the last row in the console",
    async () => (await desk.page.evaluate(() => document.querySelector(".console li:nth-last-child(2)")?.textContent)) === last,
    { answerMs: kFrozenMs, withinMs: 30000 },
  );
  await answersUntil(desk, "the charts at the last row", async () => (await charts(desk)).line.labels.at(-1) === `Cl.${total - 1}日`, {
    answerMs: kFrozenMs,
  });

  const lines = await consoleLines(desk);
  assert.deepEqual(lines.slice(2), [printedRow(header), ...Array.from({ length: total }, (_, i) => printedRow(numberedRow(i)))]);
  const shown = await charts(desk);
  assert.equal(shown.line.labels.length, 500);
  assert.equal(shown.line.labels[0], "Cl.0日");
  assert.deepEqual(
    shown.line.datasets.map((set) => set.data.at(-1)),
    numberedRow(total - 1).slice(1, 7),
  );
  assert.deepEqual(shown.polar.datasets[0].data, numberedRow(total - 1).slice(1, 6).map(Number));

  await stopWithPointer(screen, world);
  await waitForLines(desk, kStopped, 1);
  assert.deepEqual(desk.errors, []);
});

// The answer pushed every second while the scanner keeps rewriting the event text file.
test("event answers pushed every second: the same one is not built again, a huge one cannot freeze the page", async (t) => {
  const maker = await startMakerServer();
  const summer = JSON.stringify({
    eventName: "夏合宿(2年目)にて",
    events: [{ select: "上", value: "体力+10\\nやる気アップ" }, { select: "下", value: "スキルPt+20" }],
  });
  // Just under the lookup's cap of 1 MiB.
  const huge = JSON.stringify({
    eventName: "巨大",
    events: Array.from({ length: 26491 }, (_, i) => ({ select: String(i), value: "体力+1" })),
  });
  assert.ok(Buffer.byteLength(huge) < 1024 * 1024, String(Buffer.byteLength(huge)));
  maker.answers.set("夏合宿", summer);
  maker.answers.set("巨大", huge);
  const world = makeWorld();
  const desk = await startPageDesk(world);
  const eventFile = join(world.temp, `vexscan-${process.getuid()}`, "scr_ikusei_event.txt");
  mkdirSync(dirname(eventFile), { recursive: true });
  let shownEvent = "夏合宿";
  writeFileSync(eventFile, shownEvent);
  const rewriter = setInterval(() => writeFileSync(eventFile, shownEvent), 1000);
  t.after(async () => {
    clearInterval(rewriter);
    await desk.stop();
    world.remove();
    await maker.close();
  });
  const lookups = (kwd) => maker.requests.filter((url) => url.searchParams.get("kwd") === kwd).length;
  const panel = () =>
    desk.page.evaluate(() => ({
      title: document.querySelector(".events .event-title").textContent,
      choices: document.querySelectorAll(".events .choice").length,
    }));

  await chooseTab(desk, "イベントチェック");
  await waitFor("the pushed event", async () => (await panel()).title === "夏合宿(2年目)にて");
  // The panel's nodes are marked: a rebuild would make new ones.
  await desk.page.evaluate(() => (document.querySelector(".events .choice").tallivexMark = true));
  const before = lookups("夏合宿");
  await waitFor("three more pushes of the same answer", () => lookups("夏合宿") >= before + 3);
  await sleep(1000);
  assert.equal(await desk.page.evaluate(() => document.querySelector(".events .choice").tallivexMark), true);

  // The huge answer, pushed again every second: the page answers every probe throughout. A
  // freeze lasts many seconds, so each probe is given 3 s.
  await desk.page.evaluate(() => {
    window.tallivexLongTasks = [];
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) window.tallivexLongTasks.push(Math.round(task.duration));
    }).observe({ type: "longtask" });
  });
  shownEvent = "巨大";
  writeFileSync(eventFile, shownEvent);
  const answerTimes = [];
  const start = Date.now();
  while (lookups("巨大") < 6 || Date.now() - start < 8000) {
    const asked = Date.now();
    const answered = await Promise.race([
      desk.page.evaluate(() => true),
      sleep(3000).then(() => false),
    ]);
    assert.ok(answered, `the page did not answer within 3 s, ${asked - start} ms after the huge answer came`);
    answerTimes.push(Date.now() - asked);
    await sleep(100);
  }
  // An answer of more choices than any event has is no event: the panel keeps the last event.
  assert.deepEqual(await panel(), { title: "夏合宿(2年目)にて", choices: 2 });
  const longTasks = await desk.page.evaluate(() => window.tallivexLongTasks);
  t.diagnostic(
    `${lookups("巨大")} huge answers; page answered ${answerTimes.length} probes, slowest ${Math.max(...answerTimes)} ms; ` +
      `long tasks (ms): ${JSON.stringify(longTasks)}`,
  );

  // A real event pushed afterwards shows.
  maker.answers.set("追い込み", JSON.stringify({ eventName: "追い込み", events: [{ select: "はい", value: "スピード+5" }] }));
  shownEvent = "追い込み";
  await waitFor("the next event", async () => (await panel()).title === "追い込み");
  assert.deepEqual(desk.errors, []);
});

test("screenshot gallery: pages of 20, a capture first and once, opening", async (t) => {
  const { world, desk } = await deskWithGame(t, { screenshots: 45 });
  const thumbnails = () =>
    desk.page.evaluate(() => [...document.querySelectorAll("#screenshots img")].map((img) => img.alt));
  const seen = [];
  await waitFor("three pages", async () => {
    const shown = (await thumbnails()).length;
    if (shown !== seen.at(-1)) seen.push(shown);
    return shown === 45;
  });
  assert.deepEqual(seen.filter((n) => n > 0), [20, 40, 45]);
  const names = (await thumbnails()).slice();
  assert.deepEqual(names, [...names].sort().reverse());
  assert.equal(new Set(names).size, 45);
  await sleep(1000);
  assert.equal((await thumbnails()).length, 45);

  await click(desk, "#capture");
  await waitFor("the capture", async () => (await thumbnails()).length === 46);
  const after = await thumbnails();
  assert.match(after[0], /^\d{14}\.png$/);
  assert.ok(!names.includes(after[0]));
  assert.deepEqual(after.slice(1), names);
  assert.ok(existsSync(join(world.base, "screenshot", after[0])));
  assert.equal(await disabled(desk, "#capture"), false);
  assert.equal(await disabled(desk, "#header-capture"), false);
  // A thumbnail really shows the file.
  await waitFor("the thumbnail", () =>
    desk.page.evaluate(() => document.querySelector("#screenshots img").naturalWidth > 0),
  );

  // Opening goes through the opener with the full path as one argument.
  await desk.page.evaluate(() => document.querySelector("#screenshots li").click());
  await click(desk, "#folder");
  const opened = join(world.scan, "opened");
  await waitFor("the opener", () => existsSync(opened) && readFileSync(opened, "utf8").split("\n").length === 3);
  // The two openers run side by side, so their lines come in either order.
  assert.deepEqual(readFileSync(opened, "utf8").split("\n").filter(Boolean).sort(), [
    join(world.base, "screenshot", after[0]),
    join(world.base, "screenshot") + "/",
  ].sort());
  assert.deepEqual(desk.errors, []);
});

// Names are put into the field as a paste would (control characters cannot be typed); Start is
// clicked with the real pointer.
test("a click on Start with a name that cannot be a file in out/ is refused", async (t) => {
  const { world, screen, desk } = await deskOnX(t);
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  const paste = (name) =>
    desk.page.evaluate((text) => {
      const input = document.querySelector("header input");
      input.value = text;
      input.dispatchEvent(new Event("input"));
    }, name);
  const cases = [
    ["", kNoFileName],
    [".", kBadFileName],
    ["..", kBadFileName],
    ["/", kBadFileName],
    ["\\", kBadFileName],
    ["logs/run.tsv", kBadFileName],
    ["logs\\run.tsv", kBadFileName],
    ["run\ttsv", kBadFileName],
    ["run\u0001.tsv", kBadFileName],
    ["a".repeat(256), kBadFileName],
    ["あ".repeat(85) + ".tsv", kBadFileName],
  ];
  for (const [i, [name, line]] of cases.entries()) {
    await paste(name);
    await screen.pointAt("#start", "click", 1);
    await waitFor(`the answer to ${JSON.stringify(name)}`, async () => (await consoleLines(desk)).length === i + 2);
    assert.equal((await consoleLines(desk)).at(-1), line, JSON.stringify(name));
  }
  await sleep(1000);
  assert.deepEqual(scannerStarts(world), []);
  assert.equal(count(await consoleLines(desk), kStartLine), 0);
  assert.equal(await busy(desk), false);
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await disabled(desk, "#stop"), true);

  // A name of 255 bytes is still a file name, and the same click starts logging.
  const longest = "あ".repeat(83) + ".tsv" + "a".repeat(2);
  await paste(longest);
  await screen.pointAt("#start", "click", 1);
  await waitForLines(desk, kStartLine, 1);
  await waitFor("the scanner's start", () => scannerStarts(world).length === 1);
  assert.deepEqual(scannerStarts(world), [join(world.base, "out", longest)]);
  await waitFor("the log's header row", () => existsSync(join(world.base, "out", longest)));
  assert.deepEqual(desk.errors, []);
});

test("Material's parts wear the page's theme: the focused file name field, every sheet", async (t) => {
  const { screen, desk } = await deskOnX(t);
  await screen.pointAt("header input", "click", 1);
  await waitFor("the field's focus", () =>
    desk.page.evaluate(() => document.activeElement === document.querySelector("header input")),
  );
  // Let the label's colour transition end.
  await sleep(1000);
  const look = await desk.page.evaluate(() => {
    const field = document.querySelector("header .mdc-text-field");
    const style = (s) => getComputedStyle(field.querySelector(s));
    return {
      focused: field.classList.contains("mdc-text-field--focused"),
      label: style(".mdc-floating-label").color,
      outline: style(".mdc-notched-outline__leading").borderTopColor,
      caret: style("input").caretColor,
    };
  });
  assert.deepEqual(look, {
    focused: true,
    label: "rgba(0, 177, 157, 0.87)",
    outline: "rgb(0, 177, 157)",
    caret: "rgb(0, 177, 157)",
  });

  // No rule of any sheet falls back on Material's own primary (#6200ee) or secondary (#018786).
  const defaults = await desk.page.evaluate(() => {
    const texts = [];
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules && !rule.style) walk(rule.cssRules);
        else texts.push(rule.cssText);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    return texts.filter((text) => /#6200ee|#018786|rgba?\(98, 0, 238\b|rgba?\(1, 135, 134\b/i.test(text));
  });
  assert.deepEqual(defaults, []);
  assert.deepEqual(desk.errors, []);
});

// The page in the real window on an X server, with the pointer moved and clicked by xdotool: the
// debugging port's synthetic mouse events do not reach the page's tooltips.
test("as a user meets it: the page's size, tooltips, tabs in the smallest window, a choice panel", async (t) => {
  const maker = await startMakerServer();
  maker.answers.set(
    "夏合宿",
    JSON.stringify({ eventName: "夏合宿(2年目)にて", events: [{ select: "上", value: "体力+10\\nやる気アップ" }] }),
  );
  const { screen, desk } = await deskOnX(t, () => maker.close());
  const { xdotool, windowLine, barHeight, drawnBox, pointAt } = screen;
  await waitFor("the start-up stop", async () => !(await busy(desk)));
  mkdirSync(artifacts, { recursive: true });

  // The configured 800 x 980 is the page's; the menu bar lies above it.
  assert.deepEqual(await desk.page.evaluate(() => [innerWidth, innerHeight]), [800, 980]);
  assert.ok(barHeight > 0, windowLine());

  const tipOf = (selector) => `#${selector.slice(1)} + .mdc-tooltip`;
  const tipShown = (selector) =>
    desk.page.evaluate((s) => {
      const tip = document.querySelector(s);
      return tip.classList.contains("mdc-tooltip--shown") && getComputedStyle(tip).display !== "none";
    }, tipOf(selector));
  const tipLook = (selector) =>
    desk.page.evaluate((s) => {
      const tip = document.querySelector(s);
      const style = getComputedStyle(tip.querySelector(".mdc-tooltip__surface"));
      return { color: style.color, background: style.backgroundColor, weight: style.fontWeight, multiline: tip.classList.contains("mdc-tooltip--multiline") };
    }, tipOf(selector));
  const picture = async (name, selectors, margin = 4) => {
    const boxes = await Promise.all(selectors.map(drawnBox));
    const x = Math.max(0, Math.min(...boxes.map((b) => b.x)) - margin);
    const y = Math.max(0, Math.min(...boxes.map((b) => b.y)) - margin);
    const right = Math.max(...boxes.map((b) => b.x + b.width)) + margin;
    const bottom = Math.max(...boxes.map((b) => b.y + b.height)) + margin;
    await desk.page.screenshot({ path: join(artifacts, name), clip: { x, y, width: right - x, height: bottom - y } });
  };

  // Start and Stop: each tooltip shows under the pointer; a quick click that disables the button
  // under the pointer, before the tooltip's delay has run out, leaves no tooltip behind.
  for (const [button, tip] of [["#start", "ロギングを開始します"], ["#stop", "ロギングを停止します"]]) {
    await pointAt(button);
    await waitFor(`the tooltip of ${button}`, () => tipShown(button));
    assert.equal(await desk.page.evaluate((s) => document.querySelector(s).textContent, tipOf(button)), tip);
    await picture(`tooltip_${button.slice(1)}.png`, ["header", tipOf(button)]);
    await pointAt("h1");
    await waitFor(`the tooltip of ${button} to go`, async () => !(await tipShown(button)));
    await pointAt(button, "click", 1);
    await waitFor(`${button} to be disabled`, () => disabled(desk, button));
    await sleep(1500);
    assert.equal(await tipShown(button), false, button);
  }
  // Start, enabled again by the stop, does not bring back its tooltip from before.
  assert.equal(await disabled(desk, "#start"), false);
  assert.equal(await tipShown("#start"), false);
  const headerLook = await tipLook("#start");

  // The search button's tooltip in the Events panel looks like the header's, on one line.
  await chooseTab(desk, "イベントチェック");
  const [eventField] = await desk.page.$$(".events input");
  await retype(desk, eventField, "夏合宿");
  await eventField.press("Enter");
  await waitFor("the choice", () => desk.page.evaluate(() => !!document.querySelector(".events .choice")));
  await pointAt("#search");
  await waitFor("the search tooltip", () => tipShown("#search"));
  assert.deepEqual(await tipLook("#search"), headerLook);
  assert.equal(headerLook.multiline, false);
  await picture("tooltip_search.png", [".events", tipOf("#search")]);

  // The choice's text keeps the card's padding from the card's edges.
  const inset = await desk.page.evaluate(() => {
    const card = document.querySelector(".events .choice").getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(".events .choice-value"));
    const text = range.getBoundingClientRect();
    return { left: text.left - card.left, right: card.right - text.right };
  });
  assert.ok(inset.left >= 16, JSON.stringify(inset));
  await picture("choice_panel.png", [".events .choice"]);

  // In the smallest window all three tab labels show whole.
  const id = windowLine().trim().split(" ")[0];
  xdotool("windowsize", id, 580, 620 + barHeight);
  await waitFor("the smallest window", async () =>
    JSON.stringify(await desk.page.evaluate(() => [innerWidth, innerHeight])) === "[580,620]",
  );
  await sleep(500);
  const tabs = await desk.page.evaluate(() => {
    const area = document.querySelector(".mdc-tab-scroller__scroll-area");
    const shown = area.getBoundingClientRect();
    return [...document.querySelectorAll(".mdc-tab__text-label")].map((label) => {
      const box = label.getBoundingClientRect();
      return {
        label: label.textContent,
        whole: box.left >= shown.left && box.right <= shown.right && label.scrollWidth <= label.clientWidth,
      };
    });
  });
  assert.deepEqual(tabs, [
    { label: "コンソール", whole: true },
    { label: "ログリスト", whole: true },
    { label: "イベントチェック", whole: true },
  ]);
  await picture("tabs_580x620.png", [".mdc-tab-bar"]);
  assert.deepEqual(desk.errors, []);
});
