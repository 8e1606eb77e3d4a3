import { Fragment, useId, useState, type ReactNode } from "react";
import { errorText } from "../bridge/errorText";
import { readPref, writePref } from "../bridge/prefs";
import type { DeviceStatus } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";
import { openWebPage } from "./webLinks";
import { PreferenceSwitch } from "./PreferenceSwitch";
import { SettingRow } from "./SettingRow";
import { callInputOptions, localeOptions } from "./settingsChoices";

export const settingsTabs = ["Audio", "General", "Transcription", "Privacy", "Notifications"] as const;
export type SettingsTab = (typeof settingsTabs)[number];

type SettingsSection = "input" | "mic" | "system";

interface SettingsScreenProps {
  /** The device status the studio holds; absent before the first read and after a failed one. */
  device?: DeviceStatus;
  /** The mark shortcut as the desktop grants it. */
  markHint?: string;
  /** False where the desktop cannot keep the window on top. */
  keepOnTop?: boolean;
}

/**
 * The Settings page: the page's preferences, the audio inputs and permissions,
 * the microphone test, and the ways to the desktop's settings and the web
 * application. Preferences take effect the next time their readers run.
 */
export function SettingsScreen({ device, markHint = "Ctrl+Shift+M", keepOnTop = true }: SettingsScreenProps) {
  const [tab, setTab] = useState<SettingsTab>("Audio");
  const [status, setStatus] = useState("");
  const [testing, setTesting] = useState(false);
  const [callInput, setCallInput] = useState(() => readPref("callInput"));
  const [locale, setLocale] = useState(() => readPref("locale", "en-US"));
  const ids = useId();

  const chooseTab = (next: SettingsTab) => {
    setTab(next);
    setStatus("");
  };

  const testMicrophone = () => {
    setTesting(true);
    setStatus("");
    workspaceApi
      .test()
      .then(
        (text) => setStatus(text),
        (failure) => setStatus(errorText(failure)),
      )
      .finally(() => setTesting(false));
  };

  // The page does not wait: a granted permission shows after the next read
  // of the device status, at the window's next focus.
  const openSettings = (section: SettingsSection) => {
    workspaceApi.settings(section).catch((failure) => setStatus(errorText(failure)));
  };

  // Both read "✓ Granted" or "Check access": each says its row's title as well.
  const permissionButton = (granted: boolean, section: SettingsSection) => (
    <button
      type="button"
      className={granted ? "green" : "btn"}
      aria-describedby={`${ids}-${section}`}
      onClick={() => openSettings(section)}
    >
      {granted ? "✓ Granted" : "Check access"} ↗
    </button>
  );

  const audio = (
    <>
      <h2 className="section">Audio input</h2>
      <div className="group">
        <SettingRow title="Call microphone" desc="Applies to two-track recordings.">
          <select
            aria-label="Call microphone"
            value={callInput}
            onChange={(event) => {
              writePref("callInput", event.target.value);
              setCallInput(event.target.value);
            }}
          >
            {callInputOptions(callInput, device).map((option, index) => (
              <option key={index} value={option.value} disabled={option.disabled}>
                {option.label}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow title="System microphone" desc="Used for voice notes and the input test.">
          <button
            type="button"
            className="btn"
            aria-label={`${device?.input || "Sound settings"}: open sound input settings`}
            onClick={() => openSettings("input")}
          >
            {device?.input || "Sound settings"} ↗
          </button>
        </SettingRow>
        <SettingRow
          title="Reduce speaker echo (beta)"
          desc="After a call, check the microphone track for playback leakage and reduce it on this computer."
        >
          <PreferenceSwitch id="echoCleanup" label="Reduce speaker echo" />
        </SettingRow>
        <SettingRow title="Input test" desc="Speak for two seconds. No audio is saved.">
          <button type="button" className="btn" disabled={testing} onClick={testMicrophone}>
            {testing ? "Listening…" : "Test microphone"}
          </button>
        </SettingRow>
      </div>
      <h2 className="section">Linux permissions</h2>
      <div className="group">
        <SettingRow title="Microphone" titleId={`${ids}-mic`} desc="Your voice">
          {permissionButton(device?.mic === true, "mic")}
        </SettingRow>
        <SettingRow
          title="Screen & System Audio Recording"
          titleId={`${ids}-system`}
          desc="Call audio only. No video is saved."
        >
          {permissionButton(device?.system === true, "system")}
        </SettingRow>
      </div>
    </>
  );

  const general = (
    <div className="group">
      <SettingRow title="Compact recorder" desc="Shrink the window during a call or voice note.">
        <PreferenceSwitch id="compact" label="Compact recorder" initial />
      </SettingRow>
      <SettingRow
        title="Keep recorder on top"
        desc={
          keepOnTop
            ? "Keep the compact recorder visible over other windows."
            : "Not available here: this desktop decides which window stays on top."
        }
      >
        <PreferenceSwitch id="pin" label="Keep recorder on top" disabled={!keepOnTop} />
      </SettingRow>
      <SettingRow title="Mark a moment" desc="Save a timestamp during a call.">
        <kbd>{markHint}</kbd>
      </SettingRow>
    </div>
  );

  const transcription = (
    <div className="group">
      <SettingRow title="Speech recognition" desc="Speech recognition runs on this computer after recording.">
        <select
          aria-label="Spoken language"
          value={locale}
          onChange={(event) => {
            writePref("locale", event.target.value);
            setLocale(event.target.value);
          }}
        >
          {localeOptions(locale, device).map((identifier) => (
            <option key={identifier} value={identifier}>
              {identifier}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow
        title="Interview suggestions"
        desc="Generated from transcript excerpts when a local language model is available."
      >
        <button type="button" className="btn" onClick={() => openWebPage("/app/playbook")}>
          Playbook ↗
        </button>
      </SettingRow>
    </div>
  );

  const privacy = (
    <div className="group">
      <SettingRow
        title="Before recording"
        desc="Ask everyone for permission. If anyone declines, record a personal note after the call."
      >
        <button type="button" className="btn" onClick={() => openWebPage("/interviewers")}>
          Notice ↗
        </button>
      </SettingRow>
      <SettingRow
        title="Your data"
        desc="Audio stays on this computer until transcription succeeds. Transcripts, suggestions and reviews sync to your account. Imported originals stay where you saved them."
      >
        <button type="button" className="btn" onClick={() => openWebPage("/app/profile")}>
          Manage data ↗
        </button>
      </SettingRow>
    </div>
  );

  const notifications = (
    <div className="group">
      <SettingRow title="Transcript ready" desc="Show a notification when processing finishes.">
        <PreferenceSwitch id="notify" label="Transcript ready" />
      </SettingRow>
    </div>
  );

  const content: Record<SettingsTab, ReactNode> = {
    Audio: audio,
    General: general,
    Transcription: transcription,
    Privacy: privacy,
    Notifications: notifications,
  };

  return (
    <>
      <h1 tabIndex={-1}>Settings</h1>
      <div className="tabs">
        {settingsTabs.map((name) => (
          <button
            key={name}
            type="button"
            className={name === tab ? "active" : undefined}
            aria-pressed={name === tab}
            onClick={() => chooseTab(name)}
          >
            {name}
          </button>
        ))}
      </div>
      {/* Keyed, so a control never takes over the state of the one in its place on another tab. */}
      <Fragment key={tab}>{content[tab]}</Fragment>
      {/* The button's "Listening…" is said here too, where the result follows it. */}
      <p role="status">{testing ? <span className="sr-only">Listening…</span> : status}</p>
    </>
  );
}
