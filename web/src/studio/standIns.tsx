import type { Job } from "../bridge/types";
import { formatDuration } from "../state/format";
import { recordingDate, textOf } from "./texts";

// Holds the place of the review screen until that screen exists.

export function ReviewStandIn({ job }: { job: Job }) {
  return (
    <>
      <h1>{textOf(job.label)}</h1>
      <p>
        {recordingDate(job.createdAt)} · {formatDuration(job.seconds)}
      </p>
    </>
  );
}
