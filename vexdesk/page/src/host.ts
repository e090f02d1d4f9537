// The page's one way to the native side: commands, events, programs of the process scope and
// local files. Built on the channel object the host injects into every document.

interface HostBridge {
  answered: { connect(handler: (callId: number, ok: boolean, payload: string) => void): void };
  eventFired: {
    connect(handler: (handlerId: number, event: string, payload: string) => void): void;
  };
  childEvent: { connect(handler: (pid: number, kind: string, data: string) => void): void };
  invoke(callId: number, command: string, argsJson: string): void;
  assetOrigin: string;
  pathSeparator: string;
}

declare global {
  interface Window {
    __vexdeskBridge(): Promise<HostBridge>;
  }
}

export interface HostEvent {
  event: string;
  id: number;
  payload: string;
}

export interface ChildEnd {
  code: number | null;
  signal: number | null;
}

type ChildEventKind = "stdout" | "stderr" | "error" | "close";

let hostObject: Promise<HostBridge> | null = null;
let nextCallId = 1;
let nextHandlerId = 1;
const pendingCalls = new Map<number, { resolve(v: unknown): void; reject(e: unknown): void }>();
const eventHandlers = new Map<number, (event: HostEvent) => void>();
const children = new Map<number, Command>();
// Output and ends of children whose start has not been answered yet.
const earlyChildEvents = new Map<number, [string, string][]>();

function host(): Promise<HostBridge> {
  if (!hostObject) {
    hostObject = window.__vexdeskBridge().then((bridge) => {
      bridge.answered.connect((callId, ok, payload) => {
        const call = pendingCalls.get(callId);
        if (!call) return;
        pendingCalls.delete(callId);
        if (ok) call.resolve(JSON.parse(payload));
        else call.reject(payload);
      });
      bridge.eventFired.connect((handlerId, event, payload) => {
        const handler = eventHandlers.get(handlerId);
        if (handler) handler({ event, id: handlerId, payload });
      });
      bridge.childEvent.connect((pid, kind, data) => {
        const child = children.get(pid);
        if (child) child.deliver(kind, data);
        else {
          if (!earlyChildEvents.has(pid)) earlyChildEvents.set(pid, []);
          earlyChildEvents.get(pid)!.push([kind, data]);
        }
      });
      return bridge;
    });
  }
  return hostObject;
}

// Calls a named command with one object of arguments; resolves with its answer (a text, or
// null), rejects with the host's text.
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = await host();
  return new Promise<T>((resolve, reject) => {
    const callId = nextCallId++;
    pendingCalls.set(callId, { resolve: resolve as (v: unknown) => void, reject });
    bridge.invoke(callId, command, JSON.stringify(args));
  });
}

// Calls `handler` for every emit of `event`; resolves with the function that stops listening.
export async function listen(
  event: string,
  handler: (event: HostEvent) => void,
): Promise<() => Promise<void>> {
  const handlerId = nextHandlerId++;
  eventHandlers.set(handlerId, handler);
  try {
    await invoke("event.listen", { event, handler: handlerId });
  } catch (error) {
    eventHandlers.delete(handlerId);
    throw error;
  }
  return async () => {
    eventHandlers.delete(handlerId);
    await invoke("event.unlisten", { event, handler: handlerId });
  };
}

// Emits `event` with a text payload to every listener.
export function emit(event: string, payload = ""): Promise<unknown> {
  return invoke("event.emit", { event, payload });
}

class Listeners<T> {
  private handlers = new Map<string, ((value: T) => void)[]>();
  on(name: string, handler: (value: T) => void): this {
    if (!this.handlers.has(name)) this.handlers.set(name, []);
    this.handlers.get(name)!.push(handler);
    return this;
  }
  fire(name: string, value: T): void {
    for (const handler of this.handlers.get(name) ?? []) handler(value);
  }
}

export interface Child {
  pid: number;
}

// A program of the process scope: Command.create(name, args).spawn() starts it.
export class Command {
  readonly stdout = new Listeners<string>();
  readonly stderr = new Listeners<string>();
  private readonly ends = new Listeners<ChildEnd>();
  private readonly errors = new Listeners<string>();

  private constructor(
    readonly program: string,
    readonly args: string[],
  ) {}

  static create(program: string, args: string | string[] = []): Command {
    return new Command(program, typeof args === "string" ? [args] : args);
  }

  on(name: "close", handler: (end: ChildEnd) => void): this;
  on(name: "error", handler: (error: string) => void): this;
  on(name: "close" | "error", handler: ((end: ChildEnd) => void) | ((error: string) => void)) {
    if (name === "close") this.ends.on("close", handler as (end: ChildEnd) => void);
    else this.errors.on("error", handler as (error: string) => void);
    return this;
  }

  // Resolves with the child (its `pid`) as soon as it has started.
  async spawn(): Promise<Child> {
    const pid = await invoke<number>("shell.spawn", { program: this.program, args: this.args });
    children.set(pid, this);
    const early = earlyChildEvents.get(pid) ?? [];
    earlyChildEvents.delete(pid);
    for (const [kind, data] of early) this.deliver(kind, data);
    return { pid };
  }

  deliver(kind: ChildEventKind | string, data: string): void {
    if (kind === "stdout") this.stdout.fire("data", data);
    else if (kind === "stderr") this.stderr.fire("data", data);
    else if (kind === "error") this.errors.fire("error", data);
    else if (kind === "close") {
      for (const [pid, command] of children) if (command === this) children.delete(pid);
      this.ends.fire("close", JSON.parse(data) as ChildEnd);
    }
  }
}

// Opens an address with the system's default handler.
export function open(address: string): Promise<unknown> {
  return invoke("shell.open", { path: address });
}

// The address under which the asset protocol serves the local file `path`.
export async function assetUrl(path: string): Promise<string> {
  const bridge = await host();
  return `${bridge.assetOrigin}/${encodeURIComponent(path)}`;
}

// The native side's path separator.
export async function sep(): Promise<string> {
  return (await host()).pathSeparator;
}
