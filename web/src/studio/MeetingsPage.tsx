import type { Meeting } from "../bridge/types";
import { Icon } from "../components/Icon";
import { formatMeetingTime } from "../state/format";
import { useNow } from "../state/useNow";
import { callFromMeeting } from "./call";
import { HeroDrawing } from "./heroLines";
import { meetingsShown } from "./meetingsShown";
import { RecordingRow } from "./RecordingRow";
import type { StudioProps } from "./studioProps";
import { distinctTexts, textOf } from "./texts";
import { openWebPage, pathWithId } from "./webLinks";

/** The meeting selection and its time texts follow a clock of this period. */
const clockPeriodMs = 30_000;

function heroKicker(hero: Meeting | undefined, now: number, online: boolean, loaded: boolean): string {
  if (hero) return formatMeetingTime(hero.at, now);
  if (!online) return "Offline";
  return loaded ? "No upcoming meetings" : "Syncing meetings…";
}

interface HeroProps {
  hero?: Meeting;
  now: number;
  online: boolean;
  loaded: boolean;
  busy: boolean;
  record: StudioProps["record"];
}

function Hero({ hero, now, online, loaded, busy, record }: HeroProps) {
  const title = hero ? textOf(hero.title) : undefined;
  const company = hero ? textOf(hero.company) : undefined;
  return (
    <section className="hero">
      <HeroDrawing />
      <p className="kicker">
        <Icon name="clock" />
        <span>{heroKicker(hero, now, online, loaded)}</span>
      </p>
      <h2>{hero && title !== undefined ? <bdi>{title}</bdi> : "Record a conversation"}</h2>
      <p>{company ? <bdi>{company}</bdi> : "Ask everyone for permission before recording."}</p>
      <div className="actions">
        <button
          type="button"
          className="btn primary"
          disabled={busy}
          onClick={() => record(hero ? callFromMeeting(hero) : undefined)}
        >
          <Icon name="circle" />
          Record call
        </button>
        {hero ? (
          <>
            <button type="button" className="btn" onClick={() => openWebPage(pathWithId("/app/meetings/", hero.id))}>
              Prepare ↗
            </button>
            <button type="button" className="btn" onClick={() => record(undefined)}>
              Other call
            </button>
          </>
        ) : null}
      </div>
    </section>
  );
}

function AlsoScheduled({ meetings, now, record }: { meetings: Meeting[]; now: number; record: StudioProps["record"] }) {
  return (
    <details className="mb-3">
      <summary className="cursor-pointer py-1 font-medium">Also scheduled · {meetings.length}</summary>
      {meetings.map((meeting) => (
        <button key={meeting.id} type="button" className="item" onClick={() => record(callFromMeeting(meeting))}>
          <Icon name="calendar" />
          <span className="grow">
            <bdi>{textOf(meeting.company)}</bdi> · <bdi>{textOf(meeting.title)}</bdi>
          </span>
          <small>{formatMeetingTime(meeting.at, now)}</small>
          <Icon name="right" />
        </button>
      ))}
    </details>
  );
}

/** The home page: the next meeting, the others, practice from earlier reviews and the recordings. */
export function MeetingsPage({ upcoming, jobs, data, record, open, importAudio, busy, online }: StudioProps) {
  const now = useNow(clockPeriodMs);
  const { hero, also } = meetingsShown(upcoming, jobs, now);
  const practice = distinctTexts(hero?.actions);
  return (
    <>
      <div className="row">
        <h1 tabIndex={-1} className="grow">Meetings</h1>
        <button type="button" className="btn" onClick={() => openWebPage("/app/meetings/new")}>
          <Icon name="plus" />
          New meeting
        </button>
      </div>
      <Hero hero={hero} now={now} online={online} loaded={data !== undefined} busy={busy} record={record} />
      {practice.length > 0 ? (
        <details className="mb-3">
          <summary className="green cursor-pointer py-1 font-medium">Practice from your last reviews</summary>
          {practice.map((action) => (
            <p key={action} className="py-1 pl-4">
              {action}
            </p>
          ))}
        </details>
      ) : null}
      {also.length > 0 ? <AlsoScheduled meetings={also} now={now} record={record} /> : null}
      <div className="row mt-7">
        <h3 className="grow">Recent recordings</h3>
        <button type="button" className="link" disabled={busy || !online} onClick={importAudio}>
          <Icon name="upload" />
          Import audio
        </button>
      </div>
      <div className="list">
        {jobs.map((job) => (
          <RecordingRow key={job.id} job={job} open={open} />
        ))}
        {jobs.length === 0 && online && data !== undefined ? <p>Your calls and voice notes will appear here.</p> : null}
      </div>
      <button type="button" className="link mt-3 -ml-1.25" onClick={() => openWebPage("/app/meetings")}>
        All meetings ↗
      </button>
    </>
  );
}
