import { useState } from "react";
import type { DeviceStatus } from "../bridge/types";
import { Notice } from "../components/Notice";
import { useScreenFocus } from "../components/useScreenFocus";
import { CompaniesPage } from "./CompaniesPage";
import { MeetingsPage } from "./MeetingsPage";
import { PlaybookPage } from "./PlaybookPage";
import { ReviewScreen } from "./ReviewScreen";
import { SettingsScreen } from "./SettingsScreen";
import { StudioBar } from "./StudioBar";
import type { StudioProps } from "./studioProps";
import { StudioSidebar } from "./StudioSidebar";
import { useDeviceStatus } from "./useDeviceStatus";

function PageContent({ device, ...props }: StudioProps & { device?: DeviceStatus }) {
  if (props.job) return <ReviewScreen job={props.job} drafts={props.drafts} onSaved={props.refresh} />;
  switch (props.page) {
    case "Settings":
      return <SettingsScreen device={device} markHint={props.markHint} keepOnTop={props.keepOnTop} />;
    case "Meetings":
      return <MeetingsPage {...props} />;
    case "Companies":
      return <CompaniesPage data={props.data} />;
    default:
      return <PlaybookPage data={props.data} />;
  }
}

/**
 * The full-size window: sidebar, top bar, the offline and error notices and
 * one page, or the open review. The main area is keyed by page and review,
 * so a page's own state and scroll position start over on every change, and
 * the new page's heading takes the focus.
 */
export function StudioLayout(props: StudioProps) {
  const { page, navigate, account, onAccount, online, error, job, busy, note, inert = false } = props;
  const [sidebarHidden, setSidebarHidden] = useState(false);
  const device = useDeviceStatus();
  const view = `${page}\n${job?.id ?? ""}`;
  const root = useScreenFocus<HTMLDivElement>(view, inert);
  return (
    <div ref={root} className="studio" data-screen={job ? "after" : "home"} inert={inert}>
      {sidebarHidden ? null : <StudioSidebar page={page} navigate={navigate} account={account} onAccount={onAccount} />}
      <main key={view}>
        <StudioBar
          page={page}
          navigate={navigate}
          reviewOpen={job !== undefined}
          device={device}
          busy={busy}
          note={note}
          toggleSidebar={() => setSidebarHidden((hidden) => !hidden)}
        />
        <div className="content">
          {online && !error ? null : (
            <div className="mb-6 flex flex-col gap-2.5">
              {online ? null : (
                <Notice tone="warn" icon="!">
                  Offline. Recordings stay on this computer until you reconnect.
                </Notice>
              )}
              {error ? (
                <Notice tone="error" icon="!">
                  {error}
                </Notice>
              ) : null}
            </div>
          )}
          <PageContent {...props} device={device} />
        </div>
      </main>
    </div>
  );
}
