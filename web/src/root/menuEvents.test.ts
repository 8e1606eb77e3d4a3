import { describe, expect, it } from "vitest";
import type { Job } from "../bridge/types";
import type { ScreenAction, ScreenState } from "../state/screen";
import type { DialogName } from "./dialogs";
import { handleMenuEvent, type MenuContext } from "./menuEvents";

const call = { company: "Acme", title: "Call" };
const jobs: Job[] = [{ id: "r1", label: "Acme", kind: "call", createdAt: 1, state: "ready", seconds: 60 }];

/** The root actions a menu item caused, as short texts. */
function acted(id: unknown, context: Partial<MenuContext>): string[] {
  const done: string[] = [];
  const text = (action: ScreenAction) =>
    [action.type, ...("jobId" in action ? [action.jobId] : []), ...("now" in action ? [action.now] : [])].join(" ");
  handleMenuEvent(
    id,
    { screen: { name: "home" }, busy: false, dialog: null, jobs, transcribing: false, ...context },
    {
      dispatch: (action) => done.push(`dispatch ${text(action)}`),
      setPage: (page) => done.push(`page ${page}`),
      openDialog: (dialog) => done.push(`dialog ${dialog}`),
      startSignIn: () => done.push("sign in"),
      stopCapture: () => done.push("stop"),
      now: () => 1234,
    },
  );
  return done;
}

const home: ScreenState = { name: "home" };
const recording: ScreenState = { name: "recording", call, startedAt: 1000, marks: [] };
const paused: ScreenState = { ...recording, pausedAt: 2000 };
const noteRunning: ScreenState = { name: "note", startedAt: 1000 };
const noteUnstarted: ScreenState = { name: "note" };
const after: ScreenState = { name: "after", jobId: "r1" };

const menuIds = ["record", "note", "import", "signin", "meetings", "playbook", "settings", "disconnect", "mark", "stop", "review-r1"];

describe("menu items on a page that can act", () => {
  it.each<[string, ScreenState, string[]]>([
    ["review-r1", home, ["page Meetings", "dispatch open r1"]],
    ["review-r1", after, ["page Meetings", "dispatch open r1"]],
    ["review-unknown", home, []],
    ["review-", home, []],
    ["review-r1", recording, []],
    ["import", home, ["dialog import"]],
    ["import", noteUnstarted, ["dialog import"]],
    ["import", recording, []],
    ["settings", home, ["page Settings", "dispatch home"]],
    ["meetings", { name: "which" }, ["page Meetings", "dispatch home"]],
    ["playbook", after, ["page Playbook", "dispatch home"]],
    ["settings", noteRunning, []],
    ["meetings", paused, []],
    ["record", home, ["dispatch record"]],
    ["record", { name: "consent", call }, ["dispatch record"]],
    ["record", recording, []],
    ["record", noteRunning, []],
    ["note", home, ["dispatch note"]],
    ["note", noteRunning, []],
    // The reducer takes a mark only on a running call; the menu passes it on.
    ["mark", recording, ["dispatch mark 1234"]],
    ["mark", paused, ["dispatch mark 1234"]],
    ["mark", noteRunning, ["dispatch mark 1234"]],
    ["mark", home, []],
    ["mark", noteUnstarted, []],
    ["stop", recording, ["stop"]],
    ["stop", noteRunning, ["stop"]],
    ["stop", home, []],
    ["disconnect", home, ["dialog disconnect"]],
    ["disconnect", recording, []],
    ["signin", home, []],
    ["quit", home, []],
    ["show", home, []],
    ["profile", home, []],
    ["unknown", home, []],
    ["constructor", home, []],
    ["__proto__", home, []],
  ])("%s on %o", (id, screen, expected) => {
    expect(acted(id, { screen })).toStrictEqual(expected);
  });

  it.each(["import", "disconnect"])("%s does nothing while a recording is processed", (id) => {
    expect(acted(id, { transcribing: true })).toStrictEqual([]);
    expect(acted("settings", { transcribing: true })).toStrictEqual(["page Settings", "dispatch home"]);
  });

  it.each([null, 7, { id: "record" }, undefined])("ignores a payload that is no text: %o", (payload) => {
    expect(acted(payload, {})).toStrictEqual([]);
  });
});

describe("menu items on a page that cannot act", () => {
  it.each<[string, Partial<MenuContext>]>([
    ["a dialog open", { dialog: "import" as DialogName }],
    ["the quit dialog open during a capture", { dialog: "quit" as DialogName, screen: recording }],
    ["the loading screen", { screen: { name: "loading" } }],
    ["the sign-in screen", { screen: { name: "signin", status: "idle" } }],
    ["a busy action", { busy: true }],
    ["a busy action during a capture", { busy: true, screen: recording }],
  ])("ignores every item but sign-in with %s", (_, context) => {
    for (const id of menuIds.filter((menuId) => menuId !== "signin")) expect(acted(id, context), id).toStrictEqual([]);
  });

  it.each<[string, ScreenState, Partial<MenuContext>, string[]]>([
    ["idle", { name: "signin", status: "idle" }, {}, ["sign in"]],
    ["failed", { name: "signin", status: "failed", error: "Sign-in timed out. Try again." }, {}, ["sign in"]],
    ["disconnected", { name: "signin", status: "disconnected" }, {}, ["sign in"]],
    ["idle, while busy and a dialog is open", { name: "signin", status: "idle" }, { busy: true, dialog: "disconnect" }, ["sign in"]],
    ["waiting for the browser", { name: "signin", status: "waiting" }, {}, []],
    ["not shown: loading", { name: "loading" }, {}, []],
  ])("sign-in from the menu with the sign-in screen %s", (_, screen, context, expected) => {
    expect(acted("signin", { ...context, screen })).toStrictEqual(expected);
  });
});
