import type { Job } from "../bridge/types";
import { classNames } from "../components/classNames";
import { Icon } from "../components/Icon";
import { LabelText } from "../components/LabelText";
import { formatDuration } from "../state/format";
import { recordingDate, textOf } from "./texts";

function statusText(job: Job): string {
  if (job.state === "ready") return job.reviewed === true ? "Reviewed" : "Review ready";
  if (job.state === "transcribing") return "Processing";
  return "Retry";
}

/** One recording of the list; a click opens it. */
export function RecordingRow({ job, open }: { job: Job; open: (id: string) => void }) {
  const note = job.kind === "note";
  return (
    <button type="button" className="item" onClick={() => open(job.id)}>
      <span className="badge" aria-hidden="true">
        <Icon name={note ? "mic" : "wave"} />
      </span>
      <span className="grow">
        <span>
          <LabelText text={textOf(job.label) ?? ""} />
        </span>
        <small>
          {formatDuration(job.seconds)} · {note ? "Voice note" : "Call"}
        </small>
      </span>
      <small className="date">{recordingDate(job.createdAt)}</small>
      <span className={classNames("status", job.state === "ready" && "green")}>
        <span className="dot" />
        {statusText(job)}
      </span>
      <Icon name="right" />
    </button>
  );
}
