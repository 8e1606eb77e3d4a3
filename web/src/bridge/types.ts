// The records that cross the page boundary, as the page reads and sends them.

/** {name, username, email}, each optional; passed to the tray and account menu unchanged. */
export interface Account {
  name?: string;
  username?: string;
  email?: string;
}

/** One recording as the core keeps it (job.json) or the web service lists it. */
export interface Job {
  id: string;
  label: string;
  kind: "call" | "note";
  createdAt: number | string;
  state: string;
  seconds: number;
  marks?: number[];
  warning?: string;
  locale?: string;
  microphone?: string;
  echoCleanup?: boolean;
  meetingId?: string;
  owner?: string;
  syncQueued?: boolean;
  partial?: boolean;
  imported?: boolean;
  reviewed?: boolean;
  /** The last processing failure since the page loaded; page-only, never stored. */
  error?: string;
  [key: string]: unknown;
}

/** An upcoming interview meeting of the workspace document. */
export interface Meeting {
  id: string;
  /** The start, an ISO 8601 date-time. */
  at: string;
  title: string;
  company: string;
  [key: string]: unknown;
}

/** A company of the workspace document's directory. */
export interface Company {
  id?: string;
  name?: string;
  [key: string]: unknown;
}

/** The web service's desktop workspace document with the core's `pending` list. */
export interface Workspace {
  userId?: string;
  pending?: Job[];
  jobs: Job[];
  upcoming: Meeting[];
  account?: Account | null;
  directory?: Company[];
  practice?: string[];
  [key: string]: unknown;
}

/** The call about to be recorded, as the page passes it between screens. */
/** What the window can do on this desktop: the answer of `window_mode`. */
export interface WindowReach {
  /** The desktop lets the program keep its window over others. */
  keepOnTop: boolean;
  /** The mark shortcut's keys, as the desktop names them. */
  markKeys: string;
  /** False: the keys work only while the window has the focus. */
  markEverywhere: boolean;
}

export interface CallTarget {
  interviewId?: string;
  company: string;
  title: string;
  at?: string;
}

/** The two numbers of `levels`: microphone level or health, call audio health. */
export interface LevelsReading {
  you: number;
  call: number;
}

/** One input device of the device status. */
export interface InputDevice {
  id: string;
  name: string;
}

/** The recorder's device status as `input_status` hands it over. */
export interface DeviceStatus {
  inputs: InputDevice[];
  input: string;
  mic: boolean;
  system: boolean;
  locales: string[];
}

/** A recent recording in the tray menu: [recording id, menu title]. */
export type RecentRecording = [string, string];

/** The tray state the page feeds to the shell. */
export type TrayState =
  | { mode: "idle"; account: Account | null; recent: RecentRecording[]; next?: string }
  | { mode: "signedout" }
  | { mode: "recording"; title: string; note: boolean }
  | { mode: "uploading"; title: ""; status: string; account: Account | null };
