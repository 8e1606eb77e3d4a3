import { useState } from "react";
import type { Job } from "../bridge/types";
import { Button } from "../components/Button";
import { Heading } from "../components/Heading";
import { Notice } from "../components/Notice";
import { Spacer } from "../components/Spacer";
import { formatDuration } from "../state/format";
import { textOf } from "../studio/texts";

export interface AfterScreenProps {
  job: Job;
  onHome: () => void;
  onRetry: () => void;
  onPartial: () => void;
  onDiscard: () => void;
}

/**
 * The kicker: length and label. The web service's records are shown as they
 * come, so a length that is no number reads as 00:00 and a label that is no
 * text is left out.
 */
function kickerOf(job: Job): string {
  const seconds = typeof job.seconds === "number" && Number.isFinite(job.seconds) ? job.seconds : 0;
  return `${formatDuration(seconds)} · ${textOf(job.label) ?? ""}`;
}

function failureText(job: Job): string {
  if (job.error) return job.error;
  return job.partial ? "Only one side transcribed." : "Processing was interrupted.";
}

function Recording({ job, onHome, onRetry, onPartial, onDiscard }: AfterScreenProps) {
  // Armed by a first click, acted on by the second.
  const [partialArmed, setPartialArmed] = useState(false);
  const [discardArmed, setDiscardArmed] = useState(false);
  const failed = job.state === "processFailed";
  const transcribing = job.state === "transcribing";
  // Only a text is a warning; anything else from the web service shows none.
  const warning = textOf(job.warning);

  return (
    <>
      <Heading kicker={kickerOf(job)} live>
        {failed ? "Saved on this computer" : "Processing on this computer…"}
      </Heading>
      {warning ? (
        <Notice tone="warn" icon="!">
          {warning}
        </Notice>
      ) : null}
      {transcribing ? <p className="text-14 text-pm-muted">Transcription runs locally.</p> : null}
      {failed ? (
        <Notice tone="error" icon="!">
          {failureText(job)}
        </Notice>
      ) : null}
      <Spacer />
      {failed ? (
        <>
          <Button onClick={onRetry}>{job.partial ? "Retry without cleanup" : "Retry"}</Button>
          {job.partial ? (
            <Button kind="secondary" onClick={partialArmed ? onPartial : () => setPartialArmed(true)}>
              {partialArmed ? "Confirm and delete working audio" : "Save partial transcript"}
            </Button>
          ) : null}
          <Button
            kind={discardArmed ? "danger" : "secondary"}
            onClick={discardArmed ? onDiscard : () => setDiscardArmed(true)}
          >
            {discardArmed ? "Delete permanently" : "Delete local recording"}
          </Button>
        </>
      ) : null}
      <Button kind="ghost" onClick={onHome}>
        Home
      </Button>
    </>
  );
}

/**
 * One recording after its stop, import or opening, until it is ready for
 * review: processing, or saved locally after a failure with retry, the
 * one-sided transcript and deletion. A confirmation belongs to the recording
 * it was armed for, so another recording shown here starts unarmed.
 */
export function AfterScreen(props: AfterScreenProps) {
  return <Recording key={props.job.id} {...props} />;
}
