import type { DeviceStatus } from "../bridge/types";
import { Icon } from "../components/Icon";
import type { PageName } from "./pages";

interface StudioBarProps {
  page: PageName;
  navigate: (page: PageName) => void;
  /** A review is open: the title becomes a way back to the Meetings page. */
  reviewOpen: boolean;
  device?: DeviceStatus;
  busy: boolean;
  note: () => void;
  toggleSidebar: () => void;
}

/** The top bar: sidebar toggle, title, the input shortcut and the voice note. */
export function StudioBar({ page, navigate, reviewOpen, device, busy, note, toggleSidebar }: StudioBarProps) {
  const input = device?.input || "Audio settings";
  return (
    <div className="bar">
      <button type="button" aria-label="Toggle sidebar" onClick={toggleSidebar}>
        <Icon name="panel" />
      </button>
      {reviewOpen ? (
        <button type="button" onClick={() => navigate("Meetings")}>
          <Icon name="back" />
          Meetings
        </button>
      ) : (
        <span>{page}</span>
      )}
      <div className="grow" />
      <button
        type="button"
        className="max-w-[45%]"
        // The input's name alone does not say that the button opens the settings.
        aria-label={device?.input ? `${device.input}: open audio settings` : undefined}
        onClick={() => navigate("Settings")}
      >
        <Icon name="mic" />
        <span className="truncate">{input}</span>
      </button>
      <button type="button" disabled={busy} onClick={note}>
        <Icon name="wave" />
        Voice note
      </button>
    </div>
  );
}
