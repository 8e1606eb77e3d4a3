import { useId, useState, type ReactNode } from "react";
import type { CallTarget, Meeting } from "../bridge/types";
import { Button } from "../components/Button";
import { classNames } from "../components/classNames";
import { Heading } from "../components/Heading";
import { LabelText } from "../components/LabelText";
import { Spacer } from "../components/Spacer";
import { clockOf, todaysMeetings } from "../state/format";
import { anotherCall, callFromMeeting, callLabel } from "../studio/call";
import { RadioMark } from "./RadioMark";

export interface WhichCallScreenProps {
  /** The workspace's upcoming meetings as last loaded. */
  upcoming: readonly Meeting[];
  onPick: (call: CallTarget) => void;
  onBack: () => void;
}

/** The longest company name the field takes, in UTF-16 code units. */
export const COMPANY_LIMIT = 240;

/** "Another call" is selected; otherwise the selection is a meeting's id. */
const ANOTHER = null;
type Selection = string | typeof ANOTHER;

function ChoiceRow({
  selected,
  onSelect,
  labelId,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  labelId: string;
  children: ReactNode;
}) {
  return (
    <label
      className={classNames(
        "relative flex cursor-pointer items-start gap-3 rounded-13 border bg-pm-card px-3.5 py-3",
        selected ? "border-pm-brand" : "border-pm-line",
      )}
    >
      {/* Unseen but as large as its row, so that the column scrolls the whole
          row into view when the arrow keys move the focus to it. */}
      <input
        type="radio"
        name="call"
        className="pointer-events-none absolute inset-0 m-0 size-full appearance-none opacity-0"
        checked={selected}
        onChange={onSelect}
        // WebKit does not scroll a radio the arrow keys reach into view.
        onFocus={(event) => event.currentTarget.parentElement?.scrollIntoView?.({ block: "nearest" })}
        aria-labelledby={labelId}
      />
      <span className="mt-px flex">
        <RadioMark on={selected} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col gap-1">{children}</span>
    </label>
  );
}

/** "Which call?": today's meetings still to come, or another call with an optional company. */
export function WhichCallScreen({ upcoming, onPick, onBack }: WhichCallScreenProps) {
  const meetings = todaysMeetings(upcoming, Date.now());
  const [selection, setSelection] = useState<Selection>(() => meetings[0]?.id ?? ANOTHER);
  const [company, setCompany] = useState("");
  const ids = useId();

  const next = () => {
    const meeting = selection === ANOTHER ? undefined : meetings.find((m) => m.id === selection);
    onPick(meeting ? callFromMeeting(meeting) : anotherCall(company));
  };

  return (
    <>
      <Heading>Which call?</Heading>
      <fieldset className="flex flex-col gap-2">
        <legend className="sr-only">Call</legend>
        {meetings.map((meeting, index) => {
          const labelId = `${ids}-meeting-${index}`;
          const call = callFromMeeting(meeting);
          return (
            <ChoiceRow
              key={meeting.id}
              selected={selection === meeting.id}
              onSelect={() => setSelection(meeting.id)}
              labelId={labelId}
            >
              <span id={labelId} className="flex flex-col gap-1">
                <span className="text-14 font-semibold text-pm-ink">
                  <LabelText text={callLabel(call)} />
                </span>
                <span className="mono text-12 text-pm-subtle">today {clockOf(new Date(meeting.at))}</span>
              </span>
            </ChoiceRow>
          );
        })}
        <ChoiceRow
          selected={selection === ANOTHER}
          onSelect={() => setSelection(ANOTHER)}
          labelId={`${ids}-another`}
        >
          <span id={`${ids}-another`} className="text-14 font-semibold text-pm-ink">
            Another call
          </span>
          <input
            type="text"
            value={company}
            maxLength={COMPANY_LIMIT}
            placeholder="Company (optional)"
            aria-label="Company"
            className="h-8 w-full rounded-10 border border-pm-line bg-pm-sunken px-2.5 text-13 text-pm-ink outline-none placeholder:text-pm-subtle focus:border-pm-brand"
            // A click only puts the caret in the field; it must not select the
            // row through the label around it (cancelled while capturing, before
            // the label acts on it). Typing does.
            onClickCapture={(event) => event.preventDefault()}
            onChange={(event) => {
              setCompany(event.target.value);
              setSelection(ANOTHER);
            }}
          />
        </ChoiceRow>
      </fieldset>
      <Spacer />
      <Button onClick={next}>Next</Button>
      <Button kind="ghost" onClick={onBack}>
        Back
      </Button>
    </>
  );
}
