import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { bridge } from "../bridge/bridge";
import { Button } from "../components/Button";
import { ButtonRow } from "../components/ButtonRow";
import { Icon } from "../components/Icon";
import { Notice } from "../components/Notice";
import { RecordingBadge } from "../components/RecordingBadge";
import { formatDuration } from "../state/format";
import type { RecordingState } from "../state/screen";
import { useLevels } from "../state/useLevels";
import { useNow } from "../state/useNow";
import { levelWarning, RECORDING_ISSUE } from "./levelWarning";

export interface RecordingScreenProps {
  screen: RecordingState;
  /** A stop, pause or resume is under way: every button waits. */
  stopping: boolean;
  /** The mark shortcut as the desktop grants it. */
  markHint?: string;
  onPause: () => void;
  onMark: () => void;
  onStop: () => void;
}

/** How many of the latest marks the marks line lists. */
const SHOWN_MARKS = 3;

/**
 * Posts one "Recording issue" notification each time the warning turns to a
 * new non-empty text; a warning that clears and comes back is posted again.
 */
function useWarningNotification(warning: string) {
  useEffect(() => {
    if (warning) void bridge.notify(RECORDING_ISSUE, warning);
  }, [warning]);
}

/**
 * Gives the focus back to a button that a wait disabled while it had it: a
 * browser drops the focus of a control that turns disabled to the body, so
 * a keyboard user who paused would otherwise have to find Resume again.
 * Returns the click handler's wrapper, which notes whether the button had
 * the focus when it was pressed.
 */
function useFocusThroughWait(button: RefObject<HTMLButtonElement | null>, waiting: boolean, action: () => void) {
  const hadFocus = useRef(false);
  useLayoutEffect(() => {
    if (waiting || !hadFocus.current) return;
    hadFocus.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body) button.current?.focus({ preventScroll: true });
  }, [waiting, button]);
  return () => {
    hadFocus.current = document.activeElement === button.current;
    action();
  };
}

function MarksLine({ marks }: { marks: number[] }) {
  const latest = marks.slice(-SHOWN_MARKS).map(formatDuration).join(" · ");
  return (
    <p className="markers" role="status">
      <Icon name="flag" />
      {` ${marks.length} marked · ${latest}`}
    </p>
  );
}

/** A call being recorded: its timer, marks, pause and stop, and warnings when a side drops out. */
export function RecordingScreen({
  screen,
  stopping,
  markHint = "Ctrl+Shift+M",
  onPause,
  onMark,
  onStop,
}: RecordingScreenProps) {
  const paused = screen.pausedAt !== undefined;
  const now = useNow(250);
  const levels = useLevels(!paused && !stopping);
  const warning = paused || stopping ? "" : levelWarning(levels);
  useWarningNotification(warning);
  const pauseButton = useRef<HTMLButtonElement>(null);
  const pause = useFocusThroughWait(pauseButton, stopping, onPause);

  const elapsedMs = (screen.pausedAt ?? now) - screen.startedAt;
  const { call, marks } = screen;

  return (
    <>
      {warning ? (
        <Notice tone="warn" icon="!">
          {warning}
        </Notice>
      ) : null}
      <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
        <h1 tabIndex={-1} className="record-label w-full text-18">
          {call.title}
        </h1>
        <p className="w-full truncate text-13 text-pm-muted">{call.company}</p>
        {/* Read out politely when a pause or resume changes it. */}
        <div aria-live="polite" className="flex">
          {paused ? <p className="font-bold text-pm-ink">Paused</p> : <RecordingBadge>Recording</RecordingBadge>}
        </div>
        <p className="record-time" role="timer">
          {formatDuration(elapsedMs / 1000)}
        </p>
        <Button kind="ghost" small onClick={onMark} disabled={paused || stopping} aria-keyshortcuts="Control+Shift+M">
          <Icon name="flag" />
          Mark moment <kbd className="mono text-12 text-pm-subtle">{markHint}</kbd>
        </Button>
      </div>
      {/* Keyed by the count, so each new mark draws a new line and its entrance plays again. */}
      {marks.length > 0 ? <MarksLine key={marks.length} marks={marks} /> : null}
      <ButtonRow>
        <Button ref={pauseButton} kind="secondary" onClick={pause} disabled={stopping}>
          {paused ? "Resume" : "Pause"}
        </Button>
        <Button kind="danger" onClick={onStop} disabled={stopping}>
          <Icon name="stop" />
          {stopping ? "Stopping…" : "Stop"}
        </Button>
      </ButtonRow>
    </>
  );
}
