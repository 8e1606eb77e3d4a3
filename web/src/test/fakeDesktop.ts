import { vi } from "vitest";

/** One command call the page made: its name and arguments. */
export type RecordedCall = [command: string, args: unknown];

/** An answer for a command: a value, a failure, or a function of the arguments. */
export type Answer = unknown | { fail: unknown } | ((args: any) => unknown);

/**
 * A stand-in for the program's page-side functions (the global marker object
 * the program injects): it records every command with its arguments and
 * answers from a script. Events are delivered with `emit`.
 */
export class FakeDesktop {
  readonly calls: RecordedCall[] = [];
  private readonly callbacks = new Map<number, (data: unknown) => void>();
  private readonly listeners = new Map<number, { event: string; handler: number }>();
  private nextCallback = 1;
  private nextListener = 1;

  constructor(public answers: Record<string, Answer> = {}) {}

  readonly ipc = {
    invoke: (command: string, args: unknown = {}): Promise<unknown> => {
      this.calls.push([command, args]);
      if (command === "event|listen") {
        const { event, handler } = args as { event: string; handler: number };
        const id = this.nextListener++;
        this.listeners.set(id, { event, handler });
        return Promise.resolve(id);
      }
      if (command === "event|unlisten") {
        this.listeners.delete((args as { eventId: number }).eventId);
        return Promise.resolve(null);
      }
      if (!(command in this.answers)) return Promise.reject(`Command ${command} not found`);
      let answer = this.answers[command];
      if (typeof answer === "function") {
        try {
          answer = (answer as (a: unknown) => unknown)(args);
        } catch (failure) {
          return Promise.reject(failure);
        }
      }
      if (answer instanceof Promise) return answer;
      if (typeof answer === "object" && answer !== null && "fail" in answer) {
        return Promise.reject((answer as { fail: unknown }).fail);
      }
      return Promise.resolve(answer);
    },
    transformCallback: (fn: (data: unknown) => void): number => {
      const id = this.nextCallback++;
      this.callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number): void => {
      this.callbacks.delete(id);
    },
  };

  /** Sends `event` with `payload` to every page listener, as the program does. */
  emit(event: string, payload: unknown = null): number {
    let delivered = 0;
    for (const [id, listener] of this.listeners) {
      if (listener.event !== event) continue;
      this.callbacks.get(listener.handler)?.({ event, id, payload });
      delivered++;
    }
    return delivered;
  }

  /** The calls of `command`, arguments only. */
  argsOf(command: string): unknown[] {
    return this.calls.filter(([name]) => name === command).map(([, args]) => args);
  }

  /** Command names in call order, without event plumbing. */
  commands(): string[] {
    return this.calls.map(([name]) => name).filter((name) => !name.startsWith("event|"));
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }
}

/**
 * Installs `fake` as the program's marker (or none, for a browser preview)
 * and loads the page's modules afresh, since the desktop check runs once
 * when the script loads.
 */
export async function installDesktop(fake: FakeDesktop | null): Promise<void> {
  vi.resetModules();
  if (fake) (window as unknown as { __PELLIMOOR_IPC__?: unknown }).__PELLIMOOR_IPC__ = fake.ipc;
  else delete (window as unknown as { __PELLIMOOR_IPC__?: unknown }).__PELLIMOOR_IPC__;
}
