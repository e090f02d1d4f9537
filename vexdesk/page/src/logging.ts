// The logging control: starts the scanner on the log named in the page, stops it, follows the
// end of its process and hands the log's new rows to the view.
import { Command, invoke, listen, sep, type Child } from "./host";
import { logFileNameFault, oneAtATime, passedOverLines, refreshCount, refreshLines, scannerLogPath } from "./logic";

const kStarted = (pid: number) => `ロギングを開始しました。プロセスは ${pid} です`;
const kStopped = "ロギングを停止しました";
const kNoFileName = "ファイル名が必要です";
const kBadFileName = "このファイル名は使えません";
const kPassedOverAtStart = (fileName: string, lines: number) =>
  `${fileName}は大きすぎるため、ロギング開始前の ${lines} 行は表示しません`;
const kPassedOverBurst = (fileName: string, lines: number) =>
  `${fileName}に一度に追加された ${lines} 行は多すぎるため表示しません`;
// The running log is another user's or lies where another user could reach it (why: the native
// refusal): vexscan writes none of its rows there, so none is shown as the run's.
const kLogRefused = (fileName: string, why: string) => `${fileName}を表示しません（${why}）`;
const kScanner = "vexscan";
const kTaskkill = "taskkill";
const kTaskkillArgs = ["/im", "vexscan.exe", "/f"];
const kLogListDelay = 1000;

const ignore = () => {};

// What the control reads from and shows through the view, which owns the page state.
export interface LoggingView {
  readonly logFileName: string;
  readonly loggingProcess: Child | null | false;
  appendConsoleLine(text: string): void;
  // Many lines at once, shown in one update of the console.
  appendConsoleLines(texts: readonly string[]): void;
  // The run now going (a child) or none (false), with the buttons that go with it.
  showLogging(process: Child | false): void;
  refreshLogList(forced: boolean): Promise<void>;
  // `showRefusal` gets the console line of a log refused for its size.
  loadLogCharts(fileName: string, showRefusal?: (line: string) => void): Promise<void>;
}

export interface LoggingControl {
  start(): Promise<void>;
  // A quiet stop adds no line to the console.
  stop(quiet: boolean): Promise<void>;
}

export function loggingControl(view: LoggingView): LoggingControl {
  // A start between its first step and the child's start.
  let starting = false;
  // Number of the latest child prepared; an end of an older one must not stop the newer run.
  let childSerial = 0;
  let listeningToLogs = false;
  // The log watched in this run, and its line count at the last "logrefresh".
  let watchedName = "";
  let counted = 0;
  // A refusal of the charts (the log too big, whatever its size by then) or of the log itself
  // says the same for every row of a run; each shows once a run.
  let tooBigShown = false;
  let refusedShown = false;
  // Rows come faster than the whole log can be charted: one load runs, one more waits.
  const reloadCharts = oneAtATime(() =>
    view.loadLogCharts(view.logFileName, (line) => {
      if (tooBigShown) return;
      tooBigShown = true;
      view.appendConsoleLine(line);
    }),
  );

  async function start(): Promise<void> {
    if (view.loggingProcess || starting) return;
    // A name that is no file in the log folder would fail every row in the scanner, unseen.
    const fault = logFileNameFault(view.logFileName);
    if (fault) {
      view.appendConsoleLine(fault === "missing" ? kNoFileName : kBadFileName);
      return;
    }
    starting = true;
    try {
      const base = await invoke<string>("get_path");
      const separator = await sep();
      const fileName = view.logFileName;
      const command = Command.create(kScanner, [scannerLogPath(base, separator, fileName)]);
      const serial = ++childSerial;
      command.on("close", () => onChildEnd(serial));
      watchedName = fileName;
      counted = 0;
      tooBigShown = false;
      refusedShown = false;
      // The watcher listens and makes the log folder before the scanner writes its header row.
      await listenToLogs();
      await invoke("start_logwatch", { filename: fileName }).catch(ignore);
      let child: Child;
      try {
        child = await command.spawn();
      } catch {
        invoke("stop_logwatch").catch(ignore);
        return;
      }
      view.appendConsoleLine(kStarted(child.pid));
      view.showLogging(child);
      setTimeout(() => view.refreshLogList(true), kLogListDelay);
    } catch {
      // A failed call ends the start silently.
    } finally {
      starting = false;
    }
  }

  async function stop(quiet: boolean): Promise<void> {
    invoke("stop_logwatch").catch(ignore);
    try {
      await Command.create(kTaskkill, kTaskkillArgs).spawn();
    } catch {
      return;
    }
    view.showLogging(false);
    void view.refreshLogList(false);
    if (!quiet) view.appendConsoleLine(kStopped);
  }

  // A child that ends while it is the newest one stops the run; a late end of an earlier one
  // only closes that run's record in the console.
  function onChildEnd(serial: number): void {
    if (serial === childSerial) void stop(false);
    else view.appendConsoleLine(kStopped);
  }

  async function listenToLogs(): Promise<void> {
    if (listeningToLogs) return;
    listeningToLogs = true;
    try {
      await listen("logrefresh", (event) => onLogRefresh(event.payload));
      await listen("logrefused", (event) => onLogRefused(event.payload));
    } catch {
      listeningToLogs = false;
    }
  }

  function onLogRefused(why: string): void {
    if (refusedShown) return;
    refusedShown = true;
    view.appendConsoleLine(kLogRefused(watchedName, why));
  }

  function onLogRefresh(payload: string): void {
    if (payload === "") return;
    const passedOver = passedOverLines(payload, counted);
    if (passedOver > 0) {
      view.appendConsoleLine((counted === 0 ? kPassedOverAtStart : kPassedOverBurst)(watchedName, passedOver));
    }
    counted = refreshCount(payload)?.count ?? counted;
    view.appendConsoleLines(refreshLines(payload));
    reloadCharts();
  }

  return { start, stop };
}
