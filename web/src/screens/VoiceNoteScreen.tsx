import { useId } from "react";
import type { NoteState } from "../state/screen";
import { formatDuration } from "../state/format";
import { useLevels } from "../state/useLevels";
import { useNow } from "../state/useNow";
import { Button } from "../components/Button";
import { Heading } from "../components/Heading";
import { LevelMeter } from "../components/LevelMeter";
import { Notice } from "../components/Notice";
import { RecordingBadge } from "../components/RecordingBadge";
import { Spacer } from "../components/Spacer";
import { classNames } from "../components/classNames";
import { callKicker } from "../studio/call";
import { voiceNotePrompts } from "./voiceNotePrompts";

export interface VoiceNoteScreenProps {
  screen: NoteState;
  busy: boolean;
  onStart: () => void;
  onStop: () => void;
  onBack: () => void;
}

function Prompts({ dimmed = false }: { dimmed?: boolean }) {
  return (
    <ul className={classNames("flex flex-col gap-2 text-14", dimmed ? "text-pm-subtle" : "text-pm-text")}>
      {voiceNotePrompts.map((prompt) => (
        <li key={prompt}>{prompt}</li>
      ))}
    </ul>
  );
}

function NotStarted({ screen, busy, onStart, onBack }: Omit<VoiceNoteScreenProps, "onStop">) {
  return (
    <>
      <Heading kicker={screen.call ? callKicker(screen.call) : undefined}>Voice note</Heading>
      <Prompts />
      <p className="text-14 text-pm-muted">
        Microphone only. Transcription runs on this computer and saves to your workspace.
      </p>
      <Spacer />
      <Button onClick={onStart} disabled={busy}>
        Start
      </Button>
      <Button kind="ghost" onClick={onBack} disabled={busy}>
        Back
      </Button>
    </>
  );
}

function Recording({ startedAt, busy, onStop }: { startedAt: number; busy: boolean; onStop: () => void }) {
  const now = useNow(250);
  const { you } = useLevels(true);
  const headingId = useId();
  return (
    <>
      <div className="flex flex-1 flex-col items-center justify-center gap-3">
        <h1 id={headingId} tabIndex={-1} className="flex">
          <RecordingBadge>Voice note</RecordingBadge>
        </h1>
        <p className="mono text-52 font-medium text-pm-ink">{formatDuration((now - startedAt) / 1000)}</p>
      </div>
      {/* Sits 4 px under the clock rather than a whole column gap. */}
      <div className="-mt-2.5">
        {you < 0 ? (
          <Notice tone="warn" icon="!">
            Microphone interrupted. Stop and check your input.
          </Notice>
        ) : (
          <LevelMeter label="You" value={you} describedBy={headingId} />
        )}
      </div>
      <Prompts dimmed />
      <Button kind="danger" onClick={onStop} disabled={busy}>
        Stop and transcribe
      </Button>
    </>
  );
}

/**
 * A voice note: microphone only, no consent, pause or marks. Before the start
 * it shows the prompts; once the recorder runs, its clock and the microphone.
 */
export function VoiceNoteScreen({ screen, busy, onStart, onStop, onBack }: VoiceNoteScreenProps) {
  if (screen.startedAt === undefined) {
    return <NotStarted screen={screen} busy={busy} onStart={onStart} onBack={onBack} />;
  }
  return <Recording startedAt={screen.startedAt} busy={busy} onStop={onStop} />;
}
