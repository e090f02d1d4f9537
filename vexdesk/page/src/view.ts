// MainView: all page state, the page's calls to the native side, and the view built from the
// panels and updated from the state.
import type { MDCTooltip } from "@material/tooltip";
// The Material components first: the bundle keeps them ahead of the page's own code.
import { attachComponents, iconButton, setDisabled, tabBar, textField } from "./material";
import {
  conditionChartDataOf,
  initialLineChartData,
  polarChartDataOf,
  redraw,
  startStats,
  type AnyChart,
  type ConditionChartData,
  type LineChartData,
  type PolarChartData,
} from "./charts";
import { refusedLogLine, thinLog } from "./bigLog";
import { el } from "./dom";
import { assetUrl, Command, invoke, listen, sep, type Child } from "./host";
import { loggingControl } from "./logging";
import {
  conditionCounts,
  defaultLogFileName,
  lineSeries,
  logTableRows,
  mergeImagePage,
  parseEventAnswer,
  parseStatusLog,
  sameSeries,
  type EventChoice,
  type ImageListEntry,
  type LogTableRow,
} from "./logic";
import {
  appendConsoleItems,
  maxConsoleLines,
  renderConsole,
  scrollConsoleToBottom,
  updateConsoleBusy,
  type ConsolePanel,
} from "./panels/console";
import { renderEventCheck, updateEventCheck } from "./panels/eventCheck";
import { renderGallery, updateGallery, type GalleryPanel } from "./panels/gallery";
import { renderLogList, updateLogList } from "./panels/logList";

type Tab = "Console" | "Logs" | "Events";
const tabs: { name: Tab; label: string }[] = [
  { name: "Console", label: "コンソール" },
  { name: "Logs", label: "ログリスト" },
  { name: "Events", label: "イベントチェック" },
];

const kFirstLine = "Start をクリックするとロギングを開始します";
const kLoaded = "を読み込みました";
const kOpener = "view";
const kScreenshotFolder = "screenshot";
const kScreenshotRefused = (why: string) => `スクリーンショットを保存しませんでした（${why}）`;
const kImagePageSize = 20;
const kImagePagePause = 500;
const kFirstImagePageDelay = 1000;

const ignore = () => {};

export class MainView {
  // Page state.
  consoleLines: string[] = [kFirstLine];
  logFileName = defaultLogFileName(new Date());
  loggingProcess: Child | null | false = null;
  activeTab: Tab = "Console";
  startDisabled = false;
  stopDisabled = true;
  captureDisabled = false;
  logRows: LogTableRow[] = [];
  imageItems: ImageListEntry[] = [];
  characterName = "";
  eventNameInput = "";
  eventTitle = "";
  eventChoices: EventChoice[] = [];
  lineChartData: LineChartData = initialLineChartData();
  polarChartData: PolarChartData = polarChartDataOf(startStats());
  conditionChartData: ConditionChartData = conditionChartDataOf([0, 0, 0, 0, 0, 0]);

  // The last non-empty event answer handed to showEvent.
  private lastEventAnswer = "";

  private readonly logging = loggingControl(this);
  private readonly root: HTMLElement;
  private panel!: HTMLElement;
  // The console while its tab is shown.
  private console: ConsolePanel | null = null;
  private startButton!: HTMLButtonElement;
  private stopButton!: HTMLButtonElement;
  private captureButtons: HTMLButtonElement[] = [];
  private gallery!: GalleryPanel;
  // Tooltips of the header and screenshot buttons, by tooltip id.
  private tooltips = new Map<string, MDCTooltip>();
  private imageUrls = new Map<string, string>();
  private lineChart?: AnyChart;
  private polarChart?: AnyChart;
  private conditionChart?: AnyChart;
  private chartsBuilt?: Promise<void>;
  private sideCanvases: HTMLCanvasElement[] = [];

  constructor(root: HTMLElement) {
    this.root = root;
    this.build();
  }

  // ---- logging ----

  appendConsoleLine(text: string): void {
    this.appendConsoleLines([text]);
  }

  // Empty texts are dropped; the console keeps the newest maxConsoleLines lines.
  appendConsoleLines(texts: readonly string[]): void {
    const lines = texts.filter((text) => text !== "");
    if (lines.length === 0) return;
    this.consoleLines = this.consoleLines.concat(lines).slice(-maxConsoleLines);
    if (this.console) appendConsoleItems(this.console, lines, () => this.viewUpdated());
  }

  showLogging(process: Child | false): void {
    this.loggingProcess = process;
    this.startDisabled = process !== false;
    this.stopDisabled = process === false;
    this.showLoggingState();
  }

  // ---- charts ----

  async loadLogCharts(
    fileName: string,
    showRefusal = (line: string) => this.appendConsoleLine(line),
  ): Promise<void> {
    let text: string;
    try {
      text = await invoke<string>("get_filelog", { filename: fileName });
    } catch (refusal) {
      const line = refusedLogLine(fileName, refusal);
      if (line) showRefusal(line);
      return;
    }
    if (typeof text !== "string") return;
    const log = parseStatusLog(thinLog(text));
    const datasets = lineSeries(log.series, true);
    if (!sameSeries(datasets, this.lineChartData.datasets)) {
      this.lineChartData = { labels: log.labels, datasets };
      redraw(this.lineChart, this.lineChartData);
    }
    this.polarChartData = polarChartDataOf(log.lastStats ?? startStats());
    redraw(this.polarChart, this.polarChartData);
    this.conditionChartData = conditionChartDataOf(conditionCounts(log.conditions));
    redraw(this.conditionChart, this.conditionChartData);
  }

  resizeSideCharts(): void {
    const measure = this.root.querySelector<HTMLElement>(".ikusei > div");
    if (!measure) return;
    for (const canvas of this.sideCanvases) canvas.style.width = `${measure.clientWidth}px`;
  }

  // What the charts show now, for inspection from developer tools and tests.
  async chartSnapshot() {
    await this.buildCharts();
    const of = (chart: AnyChart) => ({
      labels: [...(chart.data.labels ?? [])],
      datasets: chart.data.datasets.map((set, i) => ({
        label: set.label,
        data: [...set.data],
        visible: chart.isDatasetVisible(i),
      })),
    });
    return { line: of(this.lineChart!), polar: of(this.polarChart!), condition: of(this.conditionChart!) };
  }

  // ---- log list ----

  async refreshLogList(forced: boolean): Promise<void> {
    if (!forced && this.activeTab !== "Logs") return;
    this.logRows = [];
    this.showLogRows();
    try {
      this.logRows = logTableRows(await invoke<string>("get_loglists"));
    } catch {
      return;
    }
    this.showLogRows();
  }

  selectLogRow(row: LogTableRow): void {
    void this.loadLogCharts(row.filename);
    this.appendConsoleLine(row.filename + kLoaded);
  }

  // ---- events ----

  async checkEvent(event: Event): Promise<void> {
    if (event instanceof KeyboardEvent && (event.key !== "Enter" || event.isComposing)) return;
    let answer: string;
    try {
      answer = await invoke<string>("get_eventvalue", {
        musumename: this.characterName,
        eventname: this.eventNameInput,
        force: true,
      });
    } catch {
      return;
    }
    this.showEvent(answer);
  }

  showEvent(text: string): void {
    if (typeof text !== "string" || text === "") return;
    // The poller hands the same answer every second while the scanner reads one event; the
    // panel already shows what it gives.
    if (text === this.lastEventAnswer) return;
    this.lastEventAnswer = text;
    const shown = parseEventAnswer(text);
    if (!shown) return;
    this.eventTitle = shown.title;
    this.eventChoices = shown.choices;
    if (this.activeTab === "Events") updateEventCheck(this.panel, this);
  }

  // ---- screenshots ----

  async captureScreenshot(): Promise<void> {
    this.captureDisabled = true;
    this.showCaptureState();
    let name = "";
    try {
      name = await invoke<string>("take_screenshot");
    } catch (refusal) {
      // The screenshot folder or the file was refused: nothing was written, the console says why.
      if (typeof refusal === "string" && refusal !== "") this.appendConsoleLine(kScreenshotRefused(refusal));
      name = "";
    } finally {
      this.captureDisabled = false;
      this.showCaptureState();
    }
    if (name) await this.loadImagePage(1, 1);
  }

  async loadImagePage(page: number, num = 0): Promise<void> {
    let entries: ImageListEntry[];
    try {
      entries = JSON.parse(await invoke<string>("get_imagelist", { page, num }));
      for (const { filename } of entries) {
        if (!this.imageUrls.has(filename)) {
          this.imageUrls.set(filename, await assetUrl(kScreenshotFolder + "/" + filename));
        }
      }
    } catch {
      return;
    }
    this.imageItems = mergeImagePage(this.imageItems, entries, num !== 0);
    updateGallery(this.gallery, this.imageItems, this.imageUrls);
    if (num === 0 && entries.length === kImagePageSize) {
      setTimeout(() => void this.loadImagePage(page + 1), kImagePagePause);
    }
  }

  async openScreenshot(fileName: string): Promise<void> {
    await this.openWithViewer((base, s) => base + s + kScreenshotFolder + s + fileName);
  }

  async openScreenshotFolder(): Promise<void> {
    await this.openWithViewer((base, s) => base + s + kScreenshotFolder + s);
  }

  // The path goes to the opener as one argument; nothing reads it as a command.
  private async openWithViewer(path: (base: string, separator: string) => string) {
    try {
      const base = await invoke<string>("get_path");
      await Command.create(kOpener, [path(base, await sep())]).spawn();
    } catch {
      // Nothing opens.
    }
  }

  // ---- start-up ----

  start(): void {
    void this.logging.stop(true);
    void this.refreshLogList(true);
    setTimeout(() => void this.loadImagePage(1), kFirstImagePageDelay);
    listen("eventrefresh", (event) => this.showEvent(event.payload)).catch(ignore);
  }

  // ---- the view ----

  private build(): void {
    const main = el("main", { class: "container" });
    main.append(this.buildHeader(), this.buildStatusSection(), this.buildScreenshotSection());
    this.root.append(main);
    attachComponents(main, this.tooltips);
    this.showTab();
    // Building the charts is most of the page's start-up: they come once the page has loaded
    // and its first contentful paint is shown (a frame alone may still be waiting for the text
    // font), from the page state of that moment.
    const later = () =>
      new PerformanceObserver((paints, observer) => {
        if (paints.getEntriesByName("first-contentful-paint").length === 0) return;
        observer.disconnect();
        setTimeout(() => void this.buildCharts());
      }).observe({ type: "paint", buffered: true });
    if (document.readyState === "complete") later();
    else window.addEventListener("load", later, { once: true });
  }

  // Chart.js comes as a chunk of its own.
  private buildCharts(): Promise<void> {
    this.chartsBuilt ??= import("./chartDrawing").then((drawing) => {
      this.lineChart = drawing.createLineChart(
        this.root.querySelector<HTMLCanvasElement>("#ikussei_chart canvas")!,
        this.lineChartData,
      );
      [this.polarChart, this.conditionChart] = [
        drawing.createPolarChart(this.sideCanvases[0], this.polarChartData),
        drawing.createConditionChart(this.sideCanvases[1], this.conditionChartData),
      ];
      // The side charts take half the row's width, as after the window's first resize, which
      // may have come before they were built.
      this.resizeSideCharts();
    });
    return this.chartsBuilt;
  }

  private buildHeader(): HTMLElement {
    const field = textField("outlined", "Filename", this.logFileName, (value) => {
      this.logFileName = value;
    });
    const [start, startTip] = iconButton("fa-solid fa-play", "ロギングを開始します", () => {
      void this.logging.start();
    });
    const [stop, stopTip] = iconButton("fa-solid fa-stop", "ロギングを停止します", () => {
      void this.logging.stop(true);
    });
    const [capture, captureTip] = iconButton(
      "fa-solid fa-image",
      "スクリーンショットを撮ります",
      () => void this.captureScreenshot(),
    );
    start.id = "start";
    stop.id = "stop";
    capture.id = "header-capture";
    this.startButton = start;
    this.stopButton = stop;
    this.captureButtons.push(capture);
    const header = el("header", {}, [
      el("h1", {}, ["Tallivex"]),
      el("div", {}, [field]),
      el("div", {}, [start, startTip, stop, stopTip, capture, captureTip]),
    ]);
    this.showLoggingState();
    return header;
  }

  private buildStatusSection(): HTMLElement {
    const bar = tabBar(
      tabs,
      tabs.findIndex((tab) => tab.name === this.activeTab),
      (index) => {
        this.activeTab = tabs[index].name;
        this.showTab();
      },
    );
    this.panel = el("div", { class: "panel" });
    this.sideCanvases = [el("canvas", { id: "polar_chart" }), el("canvas", { id: "condition_chart" })];
    return el("section", {}, [
      el("div", { id: "ikussei_chart" }, [
        el("div", { class: "line-chart" }, [el("canvas", { id: "line_chart" })]),
      ]),
      el("div", { class: "ikusei" }, [el("div"), el("div")]),
      el("div", { class: "ikusei" }, [
        el("div", { id: "ikusei_log" }, [bar, this.panel]),
        el("div", { id: "ikusei_subchart" }, [
          el("div", { class: "side-chart" }, [this.sideCanvases[0]]),
          el("div", { class: "side-chart" }, [this.sideCanvases[1]]),
        ]),
      ]),
    ]);
  }

  private buildScreenshotSection(): HTMLElement {
    this.gallery = renderGallery({
      capture: () => void this.captureScreenshot(),
      openFolder: () => void this.openScreenshotFolder(),
      open: (fileName) => void this.openScreenshot(fileName),
    });
    this.captureButtons.push(this.gallery.capture);
    this.showCaptureState();
    return this.gallery.element;
  }

  private showLoggingState(): void {
    setDisabled(this.startButton, this.startDisabled, this.tooltips);
    setDisabled(this.stopButton, this.stopDisabled, this.tooltips);
    if (!this.console) return;
    // The mark shows from the page's start until a stop has ended every run.
    updateConsoleBusy(this.console, this.loggingProcess !== false);
    this.viewUpdated();
  }

  private showCaptureState(): void {
    for (const button of this.captureButtons) setDisabled(button, this.captureDisabled, this.tooltips);
  }

  // The active tab's panel, built anew from the page state.
  private showTab(): void {
    this.panel.replaceChildren();
    this.console = null;
    if (this.activeTab === "Console") {
      this.console = renderConsole(this.consoleLines);
      this.panel.append(this.console.element);
    } else if (this.activeTab === "Logs") {
      this.panel.append(renderLogList(this.logRows, (row) => this.selectLogRow(row)));
    } else {
      this.panel.append(
        renderEventCheck(this, {
          eventNameChanged: (value) => (this.eventNameInput = value),
          characterNameChanged: (value) => (this.characterName = value),
          check: (event) => void this.checkEvent(event),
        }),
      );
    }
    attachComponents(this.panel);
    this.showLoggingState();
    this.viewUpdated();
  }

  private showLogRows(): void {
    updateLogList(this.panel, this.logRows, (row) => this.selectLogRow(row));
  }

  // After every change of the view the console, where it is shown, scrolls to its bottom.
  private viewUpdated(): void {
    if (this.console) scrollConsoleToBottom(this.console);
  }
}
