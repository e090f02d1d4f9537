// The page's pure rules: file names, console lines, chart data, log table dates, gallery merges
// and the shape of event answers. No DOM and no host calls, so node can run them directly.
import {
  conditionColumn,
  periodColumn,
  skillColumn,
  statColumns,
  valueColumns,
} from "./logColumns";

// The columns, for the tests of these rules, which get this module alone.
export { logColumns } from "./logColumns";

export const conditionWords = ["絶好調", "好調", "普通", "不調", "絶不調"] as const;
export const fallLabel = "やる気ダウン";
const conditionRank: Record<string, number> = { 絶好調: 4, 好調: 3, 普通: 2, 不調: 1, 絶不調: 0 };
const startRank = 2;

const two = (n: number) => String(n).padStart(2, "0");

// Local time of `now` as YYYYMMDDhhmmss.tsv.
export function defaultLogFileName(now: Date): string {
  return (
    String(now.getFullYear()).padStart(4, "0") +
    two(now.getMonth() + 1) +
    two(now.getDate()) +
    two(now.getHours()) +
    two(now.getMinutes()) +
    two(now.getSeconds()) +
    ".tsv"
  );
}

// The longest file name the file systems take, in bytes of UTF-8.
const maxFileNameBytes = 255;

// Why `name` cannot be the scanner's log, one file below the log folder: "missing" for an empty
// name, "unusable" for a folder, a path, a control character or a name too long for the file
// system; null when it can.
export function logFileNameFault(name: string): "missing" | "unusable" | null {
  if (name === "") return "missing";
  if (name === "." || name === ".." || /[/\\\p{Cc}]/u.test(name)) return "unusable";
  return new TextEncoder().encode(name).length > maxFileNameBytes ? "unusable" : null;
}

const logFolder = "out";
const replacement = "\uFFFD";

// The path of the log `fileName` as the scanner gets it. A base folder whose name is not UTF-8
// reaches the page with U+FFFD in it; the scanner runs in the base folder, so a path relative to
// it still names the log.
export function scannerLogPath(base: string, separator: string, fileName: string): string {
  const folder = base.includes(replacement) ? logFolder : base + separator + logFolder;
  return folder + separator + fileName;
}

// Console lines of one "logrefresh" payload: the count line is dropped and each row shows its
// period, ", " and the rest. Empty pieces stay; the console drops them.
export function refreshLines(payload: string): string[] {
  if (payload === "") return [];
  return payload
    .split("\n")
    .slice(1)
    .map((piece) => piece.replace("\t", ", "));
}

// The log's line count a "logrefresh" payload gives, and how many of the log's lines it brings;
// null for an empty payload or one without a count.
export function refreshCount(payload: string): { count: number; brought: number } | null {
  const pieces = payload.split("\n");
  if (pieces.length < 2 || !/^\+?\d+$/.test(pieces[0])) return null;
  // Every line brought ends with LF, so the last piece is the empty one after it.
  return { count: Number(pieces[0]), brought: pieces.length - 2 };
}

// How many lines of the log the watcher counted but did not send (a log too big when logging
// started, or a burst too big to show), given the count of the payload before (`counted`, 0 for
// the first one of a run).
export function passedOverLines(payload: string, counted: number): number {
  const refresh = refreshCount(payload);
  return refresh ? Math.max(0, refresh.count - counted - refresh.brought) : 0;
}

// Runs `task` one at a time: a call while it runs asks for one more run after it, however many
// calls come meanwhile, so a burst of calls never queues up a run each.
export function oneAtATime(task: () => Promise<void>): () => void {
  let running = false;
  let again = false;
  const run = async () => {
    running = true;
    do {
      again = false;
      await task().catch(() => {});
    } while (again);
    running = false;
  };
  return () => {
    if (running) again = true;
    else void run();
  };
}

const periodChars = new Set("クラシッジュニア開催中育成完了|");

// Short chart label of a period: one stray character (the grade word's "級" and the like)
// dropped, then the year names abbreviated.
export function shortPeriodLabel(period: string): string {
  const chars = Array.from(period);
  const at = chars.findIndex((c) => !periodChars.has(c));
  if (at >= 0) chars.splice(at, 1);
  return chars
    .join("")
    .replace("ジュニア", "Jr.")
    .replace("クラシック", "Cl.")
    .replace("シニア", "Sr.");
}

// Counts per condition word in the order of `conditionWords`, then the falls of motivation.
export function conditionCounts(conditions: string[]): number[] {
  const counts = [0, 0, 0, 0, 0, 0];
  let previous: number | undefined = startRank;
  for (const word of conditions) {
    const index = (conditionWords as readonly string[]).indexOf(word);
    if (index >= 0) counts[index] += 1;
    const rank = Object.hasOwn(conditionRank, word) ? conditionRank[word] : undefined;
    if (rank !== undefined && previous !== undefined && rank < previous) counts[5] += 1;
    previous = rank;
  }
  return counts;
}

export interface ParsedLog {
  labels: string[];
  // The raw field texts of each value column (speed .. skill points); undefined where a row is
  // short.
  series: (string | undefined)[][];
  conditions: string[];
  // The five stats of the last row, or none when the log has no row.
  lastStats: number[] | null;
}

// Rows of a status log; the first line is the header and empty lines are no rows.
export function parseStatusLog(text: string): ParsedLog {
  const rows = text
    .split("\n")
    .slice(1)
    .filter((line) => line !== "")
    .map((line) => line.split("\t"));
  const series = valueColumns.map((column) => rows.map((row) => row[column.index]));
  const conditions = rows
    .map((row) => row[conditionColumn.index])
    .filter((c): c is string => !!c);
  const last = rows.at(-1);
  return {
    labels: rows.map((row) => shortPeriodLabel(row[periodColumn.index])),
    series,
    conditions,
    lastStats: last ? statColumns.map((column) => Number(last[column.index] ?? NaN)) : null,
  };
}

export interface LineSeries {
  label: string;
  data: (string | undefined)[];
  borderColor: string;
  backgroundColor: string;
  pointBackgroundColor: string;
  pointStyle: "circle";
  pointHoverRadius: number;
  hidden: boolean;
}

// The line series of the value columns; skill points start hidden when built from a log.
export function lineSeries(values: (string | number | undefined)[][], fromLog: boolean) {
  return valueColumns.map(
    (column, i): LineSeries => ({
      label: column.label,
      data: values[i].map((v) => (v === undefined ? undefined : String(v))),
      borderColor: column.line,
      backgroundColor: column.point,
      pointBackgroundColor: column.point,
      pointStyle: "circle",
      pointHoverRadius: 10,
      hidden: fromLog && column === skillColumn,
    }),
  );
}

export function sameSeries(a: LineSeries[], b: LineSeries[]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// Local time of a creation stamp (decimal seconds since 1970) as "YYYY/MM/DD hh:mm".
export function logTableDate(createTimestamp: string): string {
  const date = new Date(Number(createTimestamp) * 1000);
  return (
    `${date.getFullYear()}/${two(date.getMonth() + 1)}/${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}`
  );
}

export interface LogTableRow {
  filename: string;
  create_date: string;
}

// Rows of the log table from the answer of get_loglists: the last listed first.
export function logTableRows(answer: string): LogTableRow[] {
  const list = JSON.parse(answer) as { filename: string; create_timestamp: string }[];
  return list
    .map((entry) => ({
      filename: entry.filename,
      create_date: logTableDate(entry.create_timestamp),
    }))
    .reverse();
}

export interface ImageListEntry {
  filename: string;
}

// Keeps the first entry of each file name.
function withoutRepeats(items: ImageListEntry[]): ImageListEntry[] {
  const seen = new Set<string>();
  return items.filter((item) => !seen.has(item.filename) && !!seen.add(item.filename));
}

// The gallery after one answer of get_imagelist: a capture's entries go in front, a page is
// appended; a file name never shows twice.
export function mergeImagePage(
  items: ImageListEntry[],
  page: ImageListEntry[],
  inFront: boolean,
): ImageListEntry[] {
  return withoutRepeats(inFront ? [...page, ...items] : [...items, ...page]);
}

export interface EventChoice {
  select: string;
  value: string;
}

export interface EventShown {
  title: string;
  choices: EventChoice[];
}

const asText = (value: unknown) =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : null;

// Events in the game have a handful of choices; an answer with more is no event, and drawing
// tens of thousands of them would hold the page for seconds.
export const maxEventChoices = 50;

// An event answer as the panel shows it, or null when it is not an event at all (not JSON, not
// an object with a title and a list, or more choices than any event has); choices that are not
// pairs of texts are left out.
export function parseEventAnswer(text: string): EventShown | null {
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof answer !== "object" || answer === null) return null;
  const { eventName, events } = answer as { eventName?: unknown; events?: unknown };
  const title = asText(eventName);
  if (title === null || !Array.isArray(events) || events.length > maxEventChoices) return null;
  const choices: EventChoice[] = [];
  for (const event of events) {
    if (typeof event !== "object" || event === null) continue;
    const select = asText((event as { select?: unknown }).select);
    const value = asText((event as { value?: unknown }).value);
    if (select !== null && value !== null) choices.push({ select, value });
  }
  return { title, choices };
}

// The lines of an effect text: the two characters "\n" stand for a line break.
export function effectLines(value: string): string[] {
  return value.split("\\n");
}
