// The page's one way to the native side: commands, events, programs of the process scope and
// local files. Built on the channel object the host injects into every document.

let hostObject = null;
let nextCallId = 1;
let nextHandlerId = 1;
const pendingCalls = new Map();
const eventHandlers = new Map();
const children = new Map();
// Output and ends of children whose start has not been answered yet.
const earlyChildEvents = new Map();

function host() {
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
        if (child) child._deliver(kind, data);
        else {
          if (!earlyChildEvents.has(pid)) earlyChildEvents.set(pid, []);
          earlyChildEvents.get(pid).push([kind, data]);
        }
      });
      return bridge;
    });
  }
  return hostObject;
}

// Calls a named command with one object of arguments; resolves with its answer (a text, or
// null), rejects with the host's text.
export async function invoke(command, args = {}) {
  const bridge = await host();
  return new Promise((resolve, reject) => {
    const callId = nextCallId++;
    pendingCalls.set(callId, { resolve, reject });
    bridge.invoke(callId, command, JSON.stringify(args));
  });
}

// Calls `handler({event, id, payload})` for every emit of `event`; resolves with the function
// that stops listening.
export async function listen(event, handler) {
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
export function emit(event, payload = "") {
  return invoke("event.emit", { event, payload });
}

class Listeners {
  constructor() {
    this.handlers = new Map();
  }
  on(name, handler) {
    if (!this.handlers.has(name)) this.handlers.set(name, []);
    this.handlers.get(name).push(handler);
    return this;
  }
  fire(name, value) {
    for (const handler of this.handlers.get(name) ?? []) handler(value);
  }
}

class Child {
  constructor(pid) {
    this.pid = pid;
  }
}

// A program of the process scope: Command.create(name, args).spawn() starts it.
export class Command extends Listeners {
  constructor(program, args) {
    super();
    this.program = program;
    this.args = typeof args === "string" ? [args] : args;
    this.stdout = new Listeners();
    this.stderr = new Listeners();
  }

  static create(program, args = []) {
    return new Command(program, args);
  }

  // Resolves with the child (its `pid`) as soon as it has started.
  async spawn() {
    const pid = await invoke("shell.spawn", { program: this.program, args: this.args });
    children.set(pid, this);
    const early = earlyChildEvents.get(pid) ?? [];
    earlyChildEvents.delete(pid);
    for (const [kind, data] of early) this._deliver(kind, data);
    return new Child(pid);
  }

  _deliver(kind, data) {
    if (kind === "stdout") this.stdout.fire("data", data);
    else if (kind === "stderr") this.stderr.fire("data", data);
    else if (kind === "error") this.fire("error", data);
    else if (kind === "close") {
      for (const [pid, command] of children) if (command === this) children.delete(pid);
      this.fire("close", JSON.parse(data));
    }
  }
}

// Opens an address with the system's default handler.
export function open(address) {
  return invoke("shell.open", { path: address });
}

// The address under which the asset protocol serves the local file `path`.
export async function assetUrl(path) {
  const bridge = await host();
  return `${bridge.assetOrigin}/${encodeURIComponent(path)}`;
}

// The native side's path separator.
export async function sep() {
  return (await host()).pathSeparator;
}
