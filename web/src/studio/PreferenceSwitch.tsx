import { useState } from "react";
import { readPref, writePref, type PrefName } from "../bridge/prefs";

interface PreferenceSwitchProps {
  id: Extract<PrefName, "echoCleanup" | "compact" | "pin" | "notify">;
  label: string;
  /** The value while nothing is stored. */
  initial?: boolean;
  /** Shown but not changeable: the desktop cannot do what it stands for. */
  disabled?: boolean;
}

/**
 * An on/off switch over one stored preference. It reads the preference once,
 * when it is created, and does not follow later changes made elsewhere.
 */
export function PreferenceSwitch({ id, label, initial = false, disabled = false }: PreferenceSwitchProps) {
  const [on, setOn] = useState(() => readPref(id, initial ? "true" : "false") === "true");
  const toggle = () => {
    writePref(id, on ? "false" : "true");
    setOn(!on);
  };
  return (
    <button
      type="button"
      className="switch"
      role="switch"
      aria-label={label}
      aria-checked={on && !disabled}
      disabled={disabled}
      onClick={toggle}
    >
      <i />
    </button>
  );
}
