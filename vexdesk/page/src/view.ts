// MainView: all page state and every page routine, and the DOM that shows them.
import { MDCRipple } from "@material/ripple";
import { MDCTabBar } from "@material/tab-bar";
import { MDCTextField } from "@material/textfield";
import { MDCTooltip } from "@material/tooltip";
import {
  conditionChartDataOf,
  initialLineChartData,
  polarChartDataOf,
  redraw,
  type AnyChart,
  type ConditionChartData,
  type LineChartData,
  type PolarChartData,
} from "./charts";
import { el, icon, tooltipFor } from "./dom";
import { assetUrl, Command, invoke, listen, sep, type Child } from "./host";
import {
  conditionCounts,
  defaultLogFileName,
  effectLines,
  logFileNameFault,
  lineSeries,
  logTableRows,
  mergeImagePage,
  parseEventAnswer,
  parseStatusLog,
  refreshLines,
  sameSeries,
  type EventChoice,
  type ImageListEntry,
  type LogTableRow,
} from "./logic";

type Tab = "Console" | "Logs" | "Events";
const tabs: { name: Tab; label: string }[] = [
  { name: "Console", label: "コンソール" },
  { name: "Logs", label: "ログリスト" },
  { name: "Events", label: "イベントチェック" },
];

const kFirstLine = "Start をクリックするとロギングを開始します";
const kStarted = (pid: number) => `ロギングを開始しました。プロセスは ${pid} です`;
const kStopped = "ロギングを停止しました";
const kNoFileName = "ファイル名が必要です";
const kBadFileName = "このファイル名は使えません";
const kLoaded = "を読み込みました";
const kScanner = "vexscan";
const kTaskkill = "taskkill";
const kTaskkillArgs = ["/im", "vexscan.exe", "/f"];
const kOpener = "view";
const kLogFolder = "out";
const kReplacement = "\uFFFD";
const kScreenshotFolder = "screenshot";
const kImagePageSize = 20;
const kImagePagePause = 500;
const kFirstImagePageDelay = 1000;
const kLogListDelay = 1000;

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
  consoleElement: HTMLElement | null = null;
  logRows: LogTableRow[] = [];
  imageItems: ImageListEntry[] = [];
  characterName = "";
  eventNameInput = "";
  eventTitle = "";
  eventChoices: EventChoice[] = [];
  lineChartData: LineChartData = initialLineChartData();
  polarChartData: PolarChartData = polarChartDataOf([100, 100, 100, 100, 100]);
  conditionChartData: ConditionChartData = conditionChartDataOf([0, 0, 0, 0, 0, 0]);

  // A start between its first step and the child's start.
  private starting = false;
  // Number of the latest child prepared; an end of an older one must not stop the newer run.
  private childSerial = 0;
  private listeningToLogs = false;
  // The last non-empty event answer handed to showEvent.
  private lastEventAnswer = "";

  private readonly root: HTMLElement;
  private panel!: HTMLElement;
  private busyItem: HTMLElement | null = null;
  private startButton!: HTMLButtonElement;
  private stopButton!: HTMLButtonElement;
  private captureButtons: HTMLButtonElement[] = [];
  private gallery!: HTMLElement;
  private galleryItems = new Map<string, HTMLElement>();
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

  // ---- logging control ----

  appendConsoleLine(text: string): void {
    if (text === "") return;
    this.consoleLines.push(text);
    const list = this.consoleElement?.querySelector("ul");
    if (list) list.insertBefore(this.consoleItem(text), this.busyItem);
    this.viewUpdated();
  }

  async startLogging(): Promise<void> {
    if (this.loggingProcess || this.starting) return;
    // A name that is no file in the log folder would fail every row in the scanner, unseen.
    const fault = logFileNameFault(this.logFileName);
    if (fault) {
      this.appendConsoleLine(fault === "missing" ? kNoFileName : kBadFileName);
      return;
    }
    this.starting = true;
    try {
      const base = await invoke<string>("get_path");
      const separator = await sep();
      const fileName = this.logFileName;
      // A base folder whose name is not UTF-8 reaches the page with U+FFFD in it; the scanner
      // runs in the base folder, so a path relative to it still names the log.
      const folder = base.includes(kReplacement) ? kLogFolder : base + separator + kLogFolder;
      const command = Command.create(kScanner, [folder + separator + fileName]);
      const serial = ++this.childSerial;
      command.on("close", () => this.onChildEnd(serial));
      // The watcher listens and makes the log folder before the scanner writes its header row.
      await this.listenToLogs();
      await invoke("start_logwatch", { filename: fileName }).catch(ignore);
      let child: Child;
      try {
        child = await command.spawn();
      } catch {
        invoke("stop_logwatch").catch(ignore);
        return;
      }
      this.loggingProcess = child;
      this.appendConsoleLine(kStarted(child.pid));
      this.startDisabled = true;
      this.stopDisabled = false;
      this.showLoggingState();
      setTimeout(() => this.refreshLogList(true), kLogListDelay);
    } catch {
      // A failed call ends the start silently.
    } finally {
      this.starting = false;
    }
  }

  // A child that ends while it is the newest one stops the run; a late end of an earlier one
  // only closes that run's record in the console.
  private onChildEnd(serial: number): void {
    if (serial === this.childSerial) void this.stopLogging(false);
    else this.appendConsoleLine(kStopped);
  }

  private async listenToLogs(): Promise<void> {
    if (this.listeningToLogs) return;
    this.listeningToLogs = true;
    try {
      await listen("logrefresh", (event) => this.onLogRefresh(event.payload));
    } catch {
      this.listeningToLogs = false;
    }
  }

  async stopLogging(quiet: boolean): Promise<void> {
    invoke("stop_logwatch").catch(ignore);
    try {
      await Command.create(kTaskkill, kTaskkillArgs).spawn();
    } catch {
      return;
    }
    this.loggingProcess = false;
    this.startDisabled = false;
    this.stopDisabled = true;
    this.showLoggingState();
    void this.refreshLogList(false);
    if (!quiet) this.appendConsoleLine(kStopped);
  }

  onLogRefresh(payload: string): void {
    if (payload === "") return;
    for (const line of refreshLines(payload)) this.appendConsoleLine(line);
    void this.loadLogCharts(this.logFileName);
  }

  // ---- charts ----

  async loadLogCharts(fileName: string): Promise<void> {
    let text: string;
    try {
      text = await invoke<string>("get_filelog", { filename: fileName });
    } catch {
      return;
    }
    if (typeof text !== "string") return;
    const log = parseStatusLog(text);
    const datasets = lineSeries(log.series, true);
    if (!sameSeries(datasets, this.lineChartData.datasets)) {
      this.lineChartData = { labels: log.labels, datasets };
      redraw(this.lineChart, this.lineChartData);
    }
    this.polarChartData = polarChartDataOf(log.lastStats ?? [100, 100, 100, 100, 100]);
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
    if (this.activeTab === "Events") this.showEventResult();
  }

  // ---- screenshots ----

  async captureScreenshot(): Promise<void> {
    this.captureDisabled = true;
    this.showCaptureState();
    let name = "";
    try {
      name = await invoke<string>("take_screenshot");
    } catch {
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
    this.showGallery();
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
    void this.stopLogging(true);
    void this.refreshLogList(true);
    setTimeout(() => void this.loadImagePage(1), kFirstImagePageDelay);
    listen("eventrefresh", (event) => this.showEvent(event.payload)).catch(ignore);
  }

  // ---- the view ----

  private build(): void {
    const main = el("main", { class: "container" });
    main.append(this.buildHeader(), this.buildStatusSection(), this.buildScreenshotSection());
    this.root.append(main);
    for (const node of main.querySelectorAll<HTMLElement>(".mdc-tooltip")) {
      this.tooltips.set(node.id, MDCTooltip.attachTo(node));
    }
    for (const node of main.querySelectorAll<HTMLElement>(".mdc-button")) MDCRipple.attachTo(node);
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
    const field = this.textField("outlined", "Filename", this.logFileName, (value) => {
      this.logFileName = value;
    });
    const iconButton = (classes: string, tip: string, click: () => void) => {
      const button = el("button", { class: "mdc-button", type: "button" }, [
        el("span", { class: "mdc-button__ripple" }),
        icon(classes),
      ]);
      button.addEventListener("click", click);
      return [button, tooltipFor(button, tip)] as const;
    };
    const [start, startTip] = iconButton("fa-solid fa-play", "ロギングを開始します", () => {
      void this.startLogging();
    });
    const [stop, stopTip] = iconButton("fa-solid fa-stop", "ロギングを停止します", () => {
      void this.stopLogging(true);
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
    const tabBar = el("div", { class: "mdc-tab-bar", role: "tablist" }, [
      el("div", { class: "mdc-tab-scroller" }, [
        el("div", { class: "mdc-tab-scroller__scroll-area" }, [
          el(
            "div",
            { class: "mdc-tab-scroller__scroll-content" },
            tabs.map((tab) =>
              el(
                "button",
                {
                  class: "mdc-tab mdc-tab--min-width" + (tab.name === this.activeTab ? " mdc-tab--active" : ""),
                  role: "tab",
                  "data-tab": tab.name,
                  "aria-selected": tab.name === this.activeTab ? "true" : "false",
                },
                [
                  el("span", { class: "mdc-tab__content" }, [
                    el("span", { class: "mdc-tab__text-label" }, [tab.label]),
                  ]),
                  el("span", {
                    class:
                      "mdc-tab-indicator" + (tab.name === this.activeTab ? " mdc-tab-indicator--active" : ""),
                  }, [
                    el("span", {
                      class: "mdc-tab-indicator__content mdc-tab-indicator__content--underline",
                    }),
                  ]),
                  el("span", { class: "mdc-tab__ripple" }),
                ],
              ),
            ),
          ),
        ]),
      ]),
    ]);
    const bar = new MDCTabBar(tabBar);
    bar.listen("MDCTabBar:activated", (event: CustomEvent<{ index: number }>) => {
      this.activeTab = tabs[event.detail.index].name;
      this.showTab();
    });
    this.panel = el("div", { class: "panel" });
    this.sideCanvases = [el("canvas", { id: "polar_chart" }), el("canvas", { id: "condition_chart" })];
    return el("section", {}, [
      el("div", { id: "ikussei_chart" }, [
        el("div", { class: "line-chart" }, [el("canvas", { id: "line_chart" })]),
      ]),
      el("div", { class: "ikusei" }, [el("div"), el("div")]),
      el("div", { class: "ikusei" }, [
        el("div", { id: "ikusei_log" }, [tabBar, this.panel]),
        el("div", { id: "ikusei_subchart" }, [
          el("div", { class: "side-chart" }, [this.sideCanvases[0]]),
          el("div", { class: "side-chart" }, [this.sideCanvases[1]]),
        ]),
      ]),
    ]);
  }

  private buildScreenshotSection(): HTMLElement {
    const capture = el("button", { class: "mdc-button mdc-button--raised", type: "button", id: "capture" }, [
      el("span", { class: "mdc-button__ripple" }),
      icon("fa-solid fa-image"),
      el("span", { class: "mdc-button__label" }, ["Capture"]),
    ]);
    capture.addEventListener("click", () => void this.captureScreenshot());
    const folder = el("button", { class: "mdc-button mdc-button--raised", type: "button", id: "folder" }, [
      el("span", { class: "mdc-button__ripple" }),
      icon("fa-regular fa-folder-open"),
    ]);
    folder.addEventListener("click", () => void this.openScreenshotFolder());
    this.captureButtons.push(capture);
    this.gallery = el("ul", { class: "mdc-image-list" });
    this.showCaptureState();
    return el("section", {}, [
      el("div", { id: "screenshot" }, [
        el("div", { class: "button-group" }, [
          capture,
          tooltipFor(capture, "スクリーンショットを撮ります"),
          folder,
          tooltipFor(folder, "スクリーンショットフォルダを開きます"),
        ]),
        el("div", { id: "screenshots" }, [this.gallery]),
      ]),
    ]);
  }

  private textField(
    kind: "outlined" | "filled",
    label: string,
    value: string,
    changed: (value: string) => void,
    key?: (event: KeyboardEvent) => void,
  ): HTMLElement {
    const input = el("input", { class: "mdc-text-field__input", type: "text", "aria-label": label });
    input.value = value;
    input.addEventListener("input", () => changed(input.value));
    if (key) input.addEventListener("keydown", key);
    const labelNode = el("span", { class: "mdc-floating-label" }, [label]);
    const field =
      kind === "outlined"
        ? el("label", { class: "mdc-text-field mdc-text-field--outlined" }, [
            el("span", { class: "mdc-notched-outline" }, [
              el("span", { class: "mdc-notched-outline__leading" }),
              el("span", { class: "mdc-notched-outline__notch" }, [labelNode]),
              el("span", { class: "mdc-notched-outline__trailing" }),
            ]),
            input,
          ])
        : el("label", { class: "mdc-text-field mdc-text-field--filled" }, [
            el("span", { class: "mdc-text-field__ripple" }),
            labelNode,
            input,
            el("span", { class: "mdc-line-ripple" }),
          ]);
    new MDCTextField(field);
    return field;
  }

  // A disabled button gets no pointer events to end its tooltip with: the styles hide the
  // tooltip while the button is disabled, and each change leaves the tooltip hidden.
  private setDisabled(button: HTMLButtonElement | undefined, disabled: boolean): void {
    if (!button || button.disabled === disabled) return;
    button.disabled = disabled;
    this.tooltips.get(button.getAttribute("aria-describedby") ?? "")?.hide();
  }

  private showLoggingState(): void {
    this.setDisabled(this.startButton, this.startDisabled);
    this.setDisabled(this.stopButton, this.stopDisabled);
    const list = this.consoleElement?.querySelector("ul");
    if (!list) return;
    if (this.loggingProcess !== false && !this.busyItem) {
      this.busyItem = el("li", {}, [
        el("img", { src: "/128x128.png", alt: "|", width: "14", class: "rotate" }),
      ]);
      list.append(this.busyItem);
    } else if (this.loggingProcess === false && this.busyItem) {
      this.busyItem.remove();
      this.busyItem = null;
    }
    this.viewUpdated();
  }

  private showCaptureState(): void {
    for (const button of this.captureButtons) this.setDisabled(button, this.captureDisabled);
  }

  // The active tab's panel, built anew from the page state.
  private showTab(): void {
    this.panel.replaceChildren();
    this.consoleElement = null;
    this.busyItem = null;
    if (this.activeTab === "Console") this.panel.append(this.buildConsole());
    else if (this.activeTab === "Logs") this.panel.append(this.buildLogs());
    else this.panel.append(this.buildEvents());
    // Tooltips find their anchors in the document, so they join once the panel is in it.
    for (const node of this.panel.querySelectorAll<HTMLElement>(".mdc-tooltip")) MDCTooltip.attachTo(node);
    for (const node of this.panel.querySelectorAll<HTMLElement>(".mdc-button")) MDCRipple.attachTo(node);
    this.showLoggingState();
    this.viewUpdated();
  }

  private consoleItem(text: string): HTMLElement {
    return el("li", {}, [text]);
  }

  private buildConsole(): HTMLElement {
    const list = el("ul", {}, this.consoleLines.map((line) => this.consoleItem(line)));
    this.consoleElement = el("div", { class: "console" }, [list]);
    return this.consoleElement;
  }

  private buildLogs(): HTMLElement {
    const body = el("tbody", { class: "mdc-data-table__content" });
    const table = el("div", { class: "mdc-data-table" }, [
      el("div", { class: "mdc-data-table__table-container" }, [
        el("table", { class: "mdc-data-table__table", "aria-label": "Log list" }, [
          el("thead", {}, [
            el("tr", { class: "mdc-data-table__header-row" }, [
              el("th", { class: "mdc-data-table__header-cell filename", role: "columnheader", scope: "col" }, [
                "File Name",
              ]),
              el("th", { class: "mdc-data-table__header-cell create_date", role: "columnheader", scope: "col" }, [
                "Create Date",
              ]),
            ]),
          ]),
          body,
        ]),
      ]),
    ]);
    const panel = el("div", { class: "logs" }, [table]);
    this.fillLogRows(body);
    return panel;
  }

  private fillLogRows(body: HTMLElement): void {
    body.replaceChildren(
      ...this.logRows.map((row) => {
        const cells = [
          el("td", { class: "mdc-data-table__cell filename" }, [row.filename]),
          el("td", { class: "mdc-data-table__cell create_date" }, [row.create_date]),
        ];
        for (const cell of cells) cell.addEventListener("click", () => this.selectLogRow(row));
        return el("tr", { class: "mdc-data-table__row" }, cells);
      }),
    );
  }

  private showLogRows(): void {
    const body = this.panel.querySelector<HTMLElement>(".logs tbody");
    if (body) this.fillLogRows(body);
  }

  private buildEvents(): HTMLElement {
    const onKey = (event: KeyboardEvent) => void this.checkEvent(event);
    const eventField = this.textField(
      "filled",
      "イベント名",
      this.eventNameInput,
      (value) => (this.eventNameInput = value),
      onKey,
    );
    const nameField = this.textField(
      "filled",
      "育成ウマ娘",
      this.characterName,
      (value) => (this.characterName = value),
      onKey,
    );
    const search = el("button", { class: "mdc-button mdc-button--raised", type: "button", id: "search" }, [
      el("span", { class: "mdc-button__ripple" }),
      icon("fas fa-solid fa-magnifying-glass"),
    ]);
    search.addEventListener("click", (event) => void this.checkEvent(event));
    const tip = tooltipFor(search, "表示中のイベントをチェックします");
    const panel = el("div", { class: "events" }, [
      eventField,
      nameField,
      el("div", {}, [search, tip]),
      el("div", { class: "event-result" }),
    ]);
    this.fillEventResult(panel.querySelector<HTMLElement>(".event-result")!);
    return panel;
  }

  private showEventResult(): void {
    const result = this.panel.querySelector<HTMLElement>(".events .event-result");
    if (result) this.fillEventResult(result);
  }

  private fillEventResult(result: HTMLElement): void {
    const nodes: Node[] = [el("h5", { class: "event-title" }, [this.eventTitle])];
    for (const choice of this.eventChoices) {
      const body = el("div", { class: "mdc-card__content choice-value" });
      effectLines(choice.value).forEach((line, i) => {
        if (i > 0) body.append(el("br"));
        body.append(line);
      });
      nodes.push(
        el("div", { class: "mdc-card mdc-card--outlined choice" }, [
          el("h5", { class: "choice-select" }, [choice.select]),
          body,
        ]),
        el("hr"),
      );
    }
    result.replaceChildren(...nodes);
  }

  private showGallery(): void {
    const items = this.imageItems.map((item) => {
      let node = this.galleryItems.get(item.filename);
      if (!node) {
        const image = el("img", {
          class: "mdc-image-list__image",
          src: this.imageUrls.get(item.filename),
          alt: item.filename,
          width: "100",
        });
        node = el("li", { class: "mdc-image-list__item" }, [image]);
        node.addEventListener("click", () => void this.openScreenshot(item.filename));
        this.galleryItems.set(item.filename, node);
      }
      return node;
    });
    this.gallery.replaceChildren(...items);
  }

  // After every change of the view the console, where it is shown, scrolls to its bottom.
  private viewUpdated(): void {
    const panel = this.consoleElement;
    if (panel) panel.scrollTo({ top: panel.scrollHeight, behavior: "smooth" });
  }
}
