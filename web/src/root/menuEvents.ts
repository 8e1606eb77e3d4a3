import type { Job } from "../bridge/types";
import { isCapturing, type ScreenAction, type ScreenState } from "../state/screen";
import type { PageName } from "../studio/pages";
import type { DialogName } from "./dialogs";

/** The root state a menu item is judged against, as it is when the item arrives. */
export interface MenuContext {
  screen: ScreenState;
  busy: boolean;
  dialog: DialogName | null;
  jobs: readonly Job[];
  transcribing: boolean;
}

/** What a menu item can make the root do. */
export interface MenuActions {
  dispatch: (action: ScreenAction) => void;
  setPage: (page: PageName) => void;
  openDialog: (dialog: DialogName) => void;
  startSignIn: () => void;
  stopCapture: () => void;
  /** The current time in ms since the epoch. */
  now: () => number;
}

const REVIEW_PREFIX = "review-";

const studioPages: Readonly<Record<string, PageName>> = {
  meetings: "Meetings",
  playbook: "Playbook",
  settings: "Settings",
};

/**
 * Acts on one tray, application-menu or account-menu item. Only "signin" on
 * a sign-in screen that is not already waiting gets past a busy page, the
 * loading and sign-in screens or an open dialog; an item that does not apply
 * now is ignored without a message.
 */
export function handleMenuEvent(id: unknown, context: MenuContext, actions: MenuActions): void {
  const { screen, busy, dialog, jobs, transcribing } = context;
  if (id === "signin") {
    if (screen.name === "signin" && screen.status !== "waiting") actions.startSignIn();
    return;
  }
  if (typeof id !== "string") return;
  if (busy || dialog !== null || screen.name === "loading" || screen.name === "signin") return;
  const capturing = isCapturing(screen);

  if (id.startsWith(REVIEW_PREFIX)) {
    const jobId = id.slice(REVIEW_PREFIX.length);
    if (capturing || !jobs.some((job) => job.id === jobId)) return;
    actions.setPage("Meetings");
    actions.dispatch({ type: "open", jobId });
    return;
  }
  const page = Object.hasOwn(studioPages, id) ? studioPages[id] : undefined;
  if (page !== undefined) {
    if (capturing) return;
    actions.setPage(page);
    actions.dispatch({ type: "home" });
    return;
  }
  switch (id) {
    case "import":
      if (!capturing && !transcribing) actions.openDialog("import");
      return;
    case "disconnect":
      if (!capturing && !transcribing) actions.openDialog("disconnect");
      return;
    case "record":
      if (!capturing) actions.dispatch({ type: "record" });
      return;
    case "note":
      if (!capturing) actions.dispatch({ type: "note" });
      return;
    case "mark":
      if (capturing) actions.dispatch({ type: "mark", now: actions.now() });
      return;
    case "stop":
      if (capturing) actions.stopCapture();
      return;
  }
}
