// The desktop program's page-side functions: call a named command, listen to
// a named event, open a URL through the program's URL opener. Inside the
// program the global marker `window.__PELLIMOOR_IPC__` is set before any page
// script runs; in an ordinary browser it is absent.

interface DesktopIpc {
  invoke(command: string, args?: unknown): Promise<unknown>;
  transformCallback(callback: (data: unknown) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __PELLIMOOR_IPC__?: DesktopIpc;
  }
}

function desktopIpc(): DesktopIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__PELLIMOOR_IPC__;
}

function requireIpc(): DesktopIpc {
  const ipc = desktopIpc();
  if (!ipc) throw new Error("The desktop bridge is not available.");
  return ipc;
}

/** True when the page runs inside the desktop program. */
export const inDesktop: boolean = desktopIpc() !== undefined;

/**
 * Calls a command with a JSON object of arguments. Resolves with the JSON
 * result; rejects with the command's failure, a plain message text.
 */
export function invoke<T = unknown>(command: string, args: object = {}): Promise<T> {
  try {
    return requireIpc().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** What a listener receives for each event. */
export interface DesktopEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/**
 * Listens to `event` from the program. Resolves with a function that stops
 * the listening on both sides.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const ipc = requireIpc();
  const callback = ipc.transformCallback((data) => handler((data as DesktopEvent<T>).payload));
  let eventId: number;
  try {
    eventId = (await ipc.invoke("event|listen", { event, target: "any", handler: callback })) as number;
  } catch (error) {
    ipc.unregisterCallback(callback);
    throw error;
  }
  return async () => {
    ipc.unregisterCallback(callback);
    await ipc.invoke("event|unlisten", { event, eventId });
  };
}

/** Opens `url` with the system's default application (web, mail, telephone). */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("opener|open_url", { url });
}
