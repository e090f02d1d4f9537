// The page's rules, run on the compiled module named by TALLIVEX_PAGE_LOGIC, in Tokyo time.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const logic = await import(process.env.TALLIVEX_PAGE_LOGIC);

// The header row as vexscan's writer makes it (WRITE_LOG_HEADER writes it into a file).
function scannerHeader() {
  const dir = mkdtempSync(join(tmpdir(), "log-header-"));
  try {
    const file = join(dir, "header.tsv");
    execFileSync(process.env.WRITE_LOG_HEADER, [file]);
    return readFileSync(file, "utf8");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
const header = scannerHeader();

test("the page's columns are the ones vexscan writes, in its order", () => {
  assert.deepEqual(
    logic.logColumns.map((column) => column.index),
    logic.logColumns.map((_, i) => i),
  );
  assert.equal(logic.logColumns.map((column) => column.label).join("\t") + "\n", header);

  // Each value lands in the series and the chart named by its own header text.
  const titles = header.slice(0, -1).split("\t");
  const row = titles.map((title) => `<${title}>`);
  row[titles.indexOf("やる気")] = "好調";
  const log = logic.parseStatusLog(header + row.join("\t") + "\n");
  for (const series of logic.lineSeries(log.series, true)) {
    assert.deepEqual(series.data, [`<${series.label}>`], series.label);
  }
  assert.deepEqual(log.conditions, ["好調"]);
  assert.deepEqual(log.labels, [logic.shortPeriodLabel(`<${titles[0]}>`)]);
});

test("shortPeriodLabel drops one stray character and abbreviates the year", () => {
  const cases = [
    ["ジュニア級テビュー前", "Jr.テビュー前"],
    ["ジュニア級デビュー前", "Jr.デビュー前"],
    ["クラシック級7月前半", "Cl.7月前半"],
    ["シニア級12月後半", "Sr.12月後半"],
    ["育成完了", "育成完了"],
    ["クラシック|シニア", "Cl.|Sr."],
    ["ファイナルズ開催中", "ァイナルズ開催中"],
    ["", ""],
  ];
  for (const [period, label] of cases) assert.equal(logic.shortPeriodLabel(period), label, period);
});

test("condition counts per word and falls of motivation", () => {
  const cases = [
    [["普通", "絶好調", "好調", "好調", "不調"], [1, 2, 1, 1, 0, 2]],
    [[], [0, 0, 0, 0, 0, 0]],
    // A first row below 普通 already counts as a fall.
    [["不調"], [0, 0, 0, 1, 0, 1]],
    [["絶不調"], [0, 0, 0, 0, 1, 1]],
    // An unknown word counts nowhere and the word after it is no fall.
    [["絶好調", "？", "絶不調"], [1, 0, 0, 0, 1, 0]],
    [["絶好調", "絶好調", "絶好調"], [3, 0, 0, 0, 0, 0]],
  ];
  for (const [words, counts] of cases) {
    assert.deepEqual(logic.conditionCounts(words), counts, words.join(","));
  }
});

test("status log to chart values: header skipped, short rows leave gaps", () => {
  const text =
    header +
    "ジュニア級7月前半\t120\t110\t100\t90\t80\t150\t好調\n" +
    "\n" +
    "ジュニア級7月後半\t130\t\n" +
    "育成完了\t600\t500\t400\t300\t200\t1000\t\n";
  const log = logic.parseStatusLog(text);
  assert.deepEqual(log.labels, ["Jr.7月前半", "Jr.7月後半", "育成完了"]);
  assert.deepEqual(log.series[0], ["120", "130", "600"]);
  assert.deepEqual(log.series[1], ["110", "", "500"]);
  assert.deepEqual(log.series[2], ["100", undefined, "400"]);
  assert.deepEqual(log.conditions, ["好調"]);
  assert.deepEqual(log.lastStats, [600, 500, 400, 300, 200]);

  const empty = logic.parseStatusLog("時期\tスピード\n");
  assert.deepEqual(empty.labels, []);
  assert.equal(empty.lastStats, null);
  // A first line that is already a data row is taken for the header.
  assert.deepEqual(logic.parseStatusLog("A\t1\t2\t3\t4\t5\t6\t普通\n").labels, []);
});

test("line series: settings, skill points hidden only when built from a log", () => {
  const fromLog = logic.lineSeries([["1"], ["2"], ["3"], ["4"], ["5"], ["6"]], true);
  assert.deepEqual(
    fromLog.map((s) => [s.label, s.borderColor, s.backgroundColor, s.hidden]),
    [
      ["スピード", "#1565C0", "#42A5F5", false],
      ["スタミナ", "#C62828", "#EF5350", false],
      ["パワー", "#F9A825", "#FFEE58", false],
      ["根性", "#6A1B9A", "#AB47BC", false],
      ["賢さ", "#558B2F", "#9CCC65", false],
      ["スキルPt", "#424242", "#BDBDBD", true],
    ],
  );
  assert.ok(fromLog.every((s) => s.pointStyle === "circle" && s.pointHoverRadius === 10));
  const same = logic.lineSeries([["1"], ["2"], ["3"], ["4"], ["5"], ["6"]], true);
  assert.ok(logic.sameSeries(fromLog, same));
  const changed = logic.lineSeries([["1"], ["2"], ["3"], ["4"], ["5"], ["7"]], true);
  assert.ok(!logic.sameSeries(fromLog, changed));
});

test("log table dates are local time, two digits but for the year", () => {
  const cases = [
    ["0", "1970/01/01 09:00"],
    ["1700000000", "2023/11/15 07:13"],
    ["1704034799", "2023/12/31 23:59"],
  ];
  for (const [stamp, text] of cases) assert.equal(logic.logTableDate(stamp), text, stamp);
});

test("log table rows come newest listed first", () => {
  const answer = JSON.stringify([
    { filename: "a.tsv", create_timestamp: "0" },
    { create_timestamp: "1700000000", filename: "b.tsv" },
  ]);
  assert.deepEqual(logic.logTableRows(answer), [
    { filename: "b.tsv", create_date: "2023/11/15 07:13" },
    { filename: "a.tsv", create_date: "1970/01/01 09:00" },
  ]);
  assert.deepEqual(logic.logTableRows("[]"), []);
});

test("gallery pages merge without repeating a file", () => {
  const e = (...names) => names.map((filename) => ({ filename }));
  const cases = [
    // Pages are appended in order.
    [e("c", "b"), e("a"), false, e("c", "b", "a")],
    // A page that repeats a shown file loses that entry; the first stays.
    [e("d", "c", "b"), e("b", "a"), false, e("d", "c", "b", "a")],
    // A capture goes in front.
    [e("c", "b"), e("d"), true, e("d", "c", "b")],
    // The same name captured twice in one second shows once.
    [e("d", "c"), e("d"), true, e("d", "c")],
    [[], [], false, []],
  ];
  for (const [items, page, inFront, merged] of cases) {
    assert.deepEqual(logic.mergeImagePage(items, page, inFront), merged);
  }
});

test("console lines of a logrefresh payload", () => {
  const cases = [
    ["", []],
    ["2\n時期\tスピード\tスタミナ\nA\t1\t2\n", ["時期, スピード\tスタミナ", "A, 1\t2", ""]],
    ["5\n", [""]],
  ];
  for (const [payload, lines] of cases) assert.deepEqual(logic.refreshLines(payload), lines);
});

test("lines of the log a logrefresh payload passes over", () => {
  // [payload, count of the payload before, lines passed over]
  const cases = [
    ["3\nh\nA\nB\n", 0, 0],
    ["3\n", 3, 0],
    ["4\nC\n", 3, 0],
    // A log too big when logging started: only the row after the start comes.
    ["70002\nA\n", 0, 70001],
    // A burst too big to send, then a row after it.
    ["900\n", 4, 896],
    ["901\nZ\n", 900, 0],
    // Empty lines are lines of the log too.
    ["5\n\nA\n", 3, 0],
    // A shorter log under the name.
    ["1\n", 4, 0],
    ["", 4, 0],
    ["x\nA\n", 0, 0],
  ];
  for (const [payload, counted, passed] of cases) {
    assert.equal(logic.passedOverLines(payload, counted), passed, JSON.stringify([payload, counted]));
  }
  assert.deepEqual(logic.refreshCount("70002\nA\n"), { count: 70002, brought: 1 });
  assert.equal(logic.refreshCount(""), null);
});

test("a task asked for many times while it runs runs once more after it, not once per ask", async () => {
  const runs = [];
  let finish = [];
  const task = () => {
    runs.push(runs.length);
    return new Promise((resolve) => finish.push(resolve));
  };
  const ask = logic.oneAtATime(task);
  const settle = async () => {
    const pending = finish;
    finish = [];
    for (const resolve of pending) resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  ask();
  assert.equal(runs.length, 1);
  for (let i = 0; i < 100; i++) ask();
  assert.equal(runs.length, 1);
  await settle();
  assert.equal(runs.length, 2);
  await settle();
  assert.equal(runs.length, 2);
  // Idle again: the next ask runs at once; a task that fails does not stop the next.
  const failing = logic.oneAtATime(() => {
    runs.push("failed");
    return Promise.reject(new Error("no answer"));
  });
  failing();
  failing();
  await new Promise((resolve) => setTimeout(resolve, 0));
  failing();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(runs.slice(2), ["failed", "failed", "failed"]);
  ask();
  assert.equal(runs.length, 6);
});

test("default log file name is the local time", () => {
  assert.equal(logic.defaultLogFileName(new Date(2024, 0, 2, 3, 4, 5)), "20240102030405.tsv");
});

test("a log file name must be able to be a file in the log folder", () => {
  const cases = [
    ["20240102030405.tsv", null],
    ["run", null],
    [".tsv", null],
    ["...", null],
    ["..tsv", null],
    ["ログ 1.tsv", null],
    ["a".repeat(255), null],
    // 85 characters of three bytes each: 255 bytes.
    ["あ".repeat(85), null],
    // Characters outside the basic plane take four bytes: 63 of them and three letters.
    ["🙂".repeat(63) + "abc", null],
    ["", "missing"],
    [".", "unusable"],
    ["..", "unusable"],
    ["/", "unusable"],
    ["\\", "unusable"],
    ["logs/run.tsv", "unusable"],
    ["logs\\run.tsv", "unusable"],
    ["run.tsv/", "unusable"],
    ["run\ttsv", "unusable"],
    ["run\n", "unusable"],
    ["\u0000", "unusable"],
    ["run\u007f.tsv", "unusable"],
    ["run\u0085.tsv", "unusable"],
    ["a".repeat(256), "unusable"],
    ["あ".repeat(85) + "a", "unusable"],
    ["🙂".repeat(64), "unusable"],
  ];
  for (const [name, fault] of cases) {
    assert.equal(logic.logFileNameFault(name), fault, JSON.stringify(name));
  }
});

test("the scanner's log path: below the base folder, or relative where the base is not UTF-8", () => {
  const cases = [
    ["/home/user/tallivex", "/", "run.tsv", "/home/user/tallivex/out/run.tsv"],
    ["C:\\Tallivex", "\\", "run.tsv", "C:\\Tallivex\\out\\run.tsv"],
    ["/home/ログ", "/", "ログ.tsv", "/home/ログ/out/ログ.tsv"],
    // A byte that is no UTF-8 arrives as U+FFFD; the scanner runs in the base folder.
    ["/home/\uFFFD\uFFFD", "/", "run.tsv", "out/run.tsv"],
    ["C:\\\uFFFD", "\\", "run.tsv", "out\\run.tsv"],
  ];
  for (const [base, separator, name, path] of cases) {
    assert.equal(logic.scannerLogPath(base, separator, name), path, base);
  }
});

test("event answers: shape checked, texts kept as they are", () => {
  const good = JSON.stringify({
    eventName: "<b>x</b>",
    events: [{ select: "上", value: "体力+10\\nスキルPt+5" }],
  });
  assert.deepEqual(logic.parseEventAnswer(good), {
    title: "<b>x</b>",
    choices: [{ select: "上", value: "体力+10\\nスキルPt+5" }],
  });
  assert.deepEqual(logic.effectLines("体力+10\\nスキルPt+5"), ["体力+10", "スキルPt+5"]);
  const cases = ["not json", "null", "[]", '"text"', '{"eventName":"x"}', '{"events":[]}'];
  for (const text of cases) assert.equal(logic.parseEventAnswer(text), null, text);
  const mixed = JSON.stringify({ eventName: "e", events: [1, null, { select: "a" }, { select: "b", value: 3 }] });
  assert.deepEqual(logic.parseEventAnswer(mixed), { title: "e", choices: [{ select: "b", value: "3" }] });
});

test("an answer with more choices than any event has is no event", () => {
  const answer = (count) =>
    JSON.stringify({
      eventName: "e",
      events: Array.from({ length: count }, (_, i) => ({ select: `選択肢${i}`, value: "体力+10" })),
    });
  const most = logic.maxEventChoices;
  assert.equal(logic.parseEventAnswer(answer(most)).choices.length, most);
  assert.equal(logic.parseEventAnswer(answer(most + 1)), null);
  assert.equal(logic.parseEventAnswer(answer(26491)), null);
});
