// The logging control: starts the scanner on the log named in the page, stops it, follows the
// end of its process and hands the log's new rows to the view.
import { Command, invoke, listen, sep, type Child } from "./host";
import { logFileNameFault, refreshLines, scannerLogPath } from "./logic";

const kStarted = (pid: number) => `ロギングを開始しました。プロセスは ${pid} です`;
const kStopped = "ロギングを停止しました";
const kNoFileName = "ファイル名が必要です";
const kBadFileName = "このファイル名は使えません";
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
  // The run now going (a child) or none (false), with the buttons that go with it.
  showLogging(process: Child | false): void;
  refreshLogList(forced: boolean): Promise<void>;
  loadLogCharts(fileName: string): Promise<void>;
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
    } catch {
      listeningToLogs = false;
    }
  }

  function onLogRefresh(payload: string): void {
    if (payload === "") return;
    for (const line of refreshLines(payload)) view.appendConsoleLine(line);
    void view.loadLogCharts(view.logFileName);
  }

  return { start, stop };
}
