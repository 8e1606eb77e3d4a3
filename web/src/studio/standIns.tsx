import type { DeviceStatus, Job } from "../bridge/types";
import { formatDuration } from "../state/format";
import { recordingDate, textOf } from "./texts";

// Hold the places of the review and settings screens until those screens exist.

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

export function SettingsStandIn({ device }: { device?: DeviceStatus }) {
  return (
    <>
      <h1>Settings</h1>
      {device?.input ? <p>{device.input}</p> : null}
    </>
  );
}
