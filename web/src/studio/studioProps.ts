import type { Account, CallTarget, Job, Meeting, Workspace } from "../bridge/types";
import type { DraftCache } from "../review/reviewRecords";
import type { PageName } from "./pages";

/** What the root hands to the studio; all of it reaches the Meetings page unchanged. */
export interface StudioProps {
  page: PageName;
  navigate: (page: PageName) => void;
  account: Account | null;
  onAccount: (x: number, y: number) => void;
  /** False after the last workspace load failed. */
  online: boolean;
  /** The root's error text, empty when there is none. */
  error: string;
  /** The last loaded workspace document, absent before the first load and after sign-out. */
  data?: Workspace;
  /** The ready recording whose review is open. */
  job?: Job;
  /** The root's unsaved review drafts by recording id, for the review screen. */
  drafts: DraftCache;
  busy: boolean;
  upcoming: Meeting[];
  /** Newest first. */
  jobs: Job[];
  /** Consent for `call`, or the which-call screen without one. */
  record: (call?: CallTarget) => void;
  note: () => void;
  open: (id: string) => void;
  importAudio: () => void;
  refresh: () => void;
  /** How the mark shortcut is described: its keys, and whether they work outside the window. */
  markHint?: string;
  /** False where the desktop cannot keep the window on top. */
  keepOnTop?: boolean;
  /** A dialog is open over the studio: nothing in it takes focus, pointer or keys. */
  inert?: boolean;
}
