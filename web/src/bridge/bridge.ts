import { inDesktop, invoke, listen, openUrl } from "./native";
import type { Account, TrayState } from "./types";

/** The refusal of a desktop-only call in a browser preview. */
export const DESKTOP_ONLY = "This works only in the desktop app.";

/** The web application's local development origin, opened by a browser preview. */
const PREVIEW_ORIGIN = "http://localhost:3000";

function guarded<T>(command: string, args: object = {}): Promise<T> {
  if (!inDesktop) return Promise.reject(new Error(DESKTOP_ONLY));
  return invoke<T>(command, args);
}

/**
 * Starts listening to `event` at once and returns a stop function at once. The
 * listening is set up asynchronously; a stop before that has finished still
 * takes effect once it has.
 */
function listenFromNow<T>(event: string, handler: (payload: T) => void): () => void {
  if (!inDesktop) return () => {};
  const ready = listen<T>(event, handler);
  // A refused listening has nothing to stop.
  ready.catch(() => {});
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    ready.then((stop) => stop()).catch(() => {});
  };
}

/** The window, tray, sign-in, notification, quitting and web-page side of the program. */
export const bridge = {
  desktop: inDesktop,
  local: false,

  show: () => guarded<void>("show_window"),
  showAccount: (account: Account | null, x: number, y: number, canSignOut: boolean) =>
    guarded<void>("show_account", { account, x, y, canSignOut }),
  signedIn: () => guarded<boolean>("signed_in"),
  signIn: () => guarded<void>("sign_in"),
  signOut: () => guarded<void>("sign_out"),
  cancel: () => guarded<void>("cancel_sign_in"),

  setTray(state: TrayState): Promise<void> {
    if (!inDesktop) return Promise.resolve();
    return invoke<void>("set_tray", { state });
  },

  notify(title: string, body: string): Promise<void> {
    if (!inDesktop) return Promise.resolve();
    return invoke<void>("notify", { title, body }).then(
      () => undefined,
      () => undefined,
    );
  },

  quit(): Promise<void> {
    if (!inDesktop) return Promise.resolve();
    return invoke<void>("quit");
  },

  /** Opens the web application's page at `path` (beginning with "/") in the default browser. */
  async open(path: string): Promise<void> {
    if (!inDesktop) {
      window.open(PREVIEW_ORIGIN + path, "_blank", "noopener");
      return;
    }
    const base = await guarded<string>("web_url");
    await openUrl(base + path);
  },

  onMenu: (handler: (id: string) => void) => listenFromNow<string>("menu", handler),
  onQuitRequested: (handler: () => void) => listenFromNow<unknown>("quit-requested", () => handler()),
};
