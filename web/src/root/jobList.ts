import type { Job } from "../bridge/types";

/** How long the auto-retry leaves a recording alone after this page last started its processing. */
export const RETRY_GATE_MS = 60_000;

/** A failed processing's text while the page is offline. */
export const WAITING_FOR_CONNECTION = "Waiting for connection. Sync will retry automatically.";

/**
 * Whether a `jobs` or `pending` entry is a record at all. The lists come from
 * the web service and the local folder as they are; an entry that is no
 * object is passed over, so the rest of the list still shows.
 */
export function isJobRecord(entry: unknown): entry is Job {
  return typeof entry === "object" && entry !== null && !Array.isArray(entry);
}

function createdAt(job: Job): number {
  if (typeof job.createdAt === "number") return job.createdAt;
  const time = Number(job.createdAt);
  return Number.isFinite(time) ? time : Date.parse(String(job.createdAt)) || 0;
}

/**
 * The job list after a load: every pending recording, then the web service's
 * recordings not pending, newest first (equal times keep that order). Each
 * entry keeps the processing error of the same recording in `previous`; its
 * other fields are the loaded ones. Entries that are no records are left out.
 */
export function mergeJobs(pending: readonly Job[], listed: readonly Job[], previous: readonly Job[]): Job[] {
  const owed = pending.filter(isJobRecord);
  const pendingIds = new Set(owed.map((job) => job.id));
  const errors = new Map(previous.map((job) => [job.id, job.error] as const));
  const merged = [...owed, ...listed.filter((job) => isJobRecord(job) && !pendingIds.has(job.id))];
  // Array.prototype.sort is stable, so equal times keep pending-first order.
  merged.sort((a, b) => createdAt(b) - createdAt(a));
  return merged.map((job) => {
    const { error: _loadedError, ...loaded } = job;
    const error = errors.get(job.id);
    return error === undefined ? loaded : { ...loaded, error };
  });
}

/**
 * The first pending recording whose upload is owed and whose processing this
 * page has not started within the last minute.
 */
export function retryCandidate(
  pending: readonly Job[],
  startTimes: ReadonlyMap<string, number>,
  now: number,
): Job | undefined {
  return pending.find(
    (job) => isJobRecord(job) && job.syncQueued === true && now - (startTimes.get(job.id) ?? 0) > RETRY_GATE_MS,
  );
}

/** `job` with `state` and, when given, `error`; no error otherwise. */
export function withState(job: Job, state: string, error?: string): Job {
  const { error: _previous, ...record } = job;
  return error === undefined ? { ...record, state } : { ...record, state, error };
}

/** The list with the entry of `replacement.id` replaced; unchanged when there is none. */
export function replaceJob(list: readonly Job[], replacement: Job): Job[] {
  if (!list.some((job) => job.id === replacement.id)) return list as Job[];
  return list.map((job) => (job.id === replacement.id ? replacement : job));
}
