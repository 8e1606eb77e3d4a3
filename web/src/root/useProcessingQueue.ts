import { useCallback, useRef, type MutableRefObject } from "react";
import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import { readPref } from "../bridge/prefs";
import type { Job } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";
import { replaceJob, WAITING_FOR_CONNECTION, withState } from "./jobList";
import { TRANSCRIPT_READY } from "./texts";
import { useLiveState, type LiveSetter } from "./useLiveState";

export interface ProcessingQueue {
  /** Processes one recording; its progress stays on its entry in the job list. Never fails. */
  processJob: (job: Job, acceptPartial?: boolean) => Promise<void>;
  /**
   * The ids of the recordings this page is processing now, once per running
   * `process`. Only these count as transcribing: a recording that the web
   * service lists as "transcribing" is only shown, so it can never hold up the
   * loads or the actions for good.
   */
  processing: readonly string[];
  /** The same ids as they are at this moment, for steps that run between renders. */
  processingNow: () => readonly string[];
  /** When this page last started each recording's processing; cleared by its success. */
  startTimes: ReadonlyMap<string, number>;
}

function withoutOne(ids: readonly string[], id: string): string[] {
  const at = ids.indexOf(id);
  return at < 0 ? [...ids] : [...ids.slice(0, at), ...ids.slice(at + 1)];
}

/**
 * The processing queue: the core runs one `process` at a time and holds the
 * others back; the page marks each recording "transcribing" meanwhile and
 * then "ready", or "processFailed" with the failure's text.
 */
export function useProcessingQueue(setJobs: LiveSetter<Job[]>, onlineRef: MutableRefObject<boolean>): ProcessingQueue {
  const [processing, processingRef, setProcessing] = useLiveState<readonly string[]>([]);
  const startTimes = useRef(new Map<string, number>()).current;

  const processJob = useCallback(
    async (job: Job, acceptPartial = false) => {
      startTimes.set(job.id, Date.now());
      setProcessing((ids) => [...ids, job.id]);
      setJobs((list) => replaceJob(list, withState(job, "transcribing")));
      try {
        await workspaceApi.process(job.id, acceptPartial);
        startTimes.delete(job.id);
        setJobs((list) => replaceJob(list, withState(job, "ready")));
        if (readPref("notify") === "true") void bridge.notify(TRANSCRIPT_READY.title, TRANSCRIPT_READY.body);
      } catch (failure) {
        const error = onlineRef.current ? errorText(failure) : WAITING_FOR_CONNECTION;
        setJobs((list) => replaceJob(list, withState(job, "processFailed", error)));
      } finally {
        setProcessing((ids) => withoutOne(ids, job.id));
      }
    },
    [onlineRef, setJobs, setProcessing, startTimes],
  );

  const processingNow = useCallback(() => processingRef.current, [processingRef]);
  return { processJob, processing, processingNow, startTimes };
}
