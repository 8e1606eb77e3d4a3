import type { DeviceStatus } from "../bridge/types";

/** One option of a settings choice list. */
export interface ChoiceOption {
  value: string;
  label: string;
  disabled?: boolean;
}

// The device status comes from the recorder as JSON; a list that is not a
// list offers nothing rather than stopping the screen.
function listOf<T>(value: T[] | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

/**
 * The call-microphone list: the system default, then a disabled "Unavailable"
 * holding a stored choice that the device status does not list (so the list
 * shows it as the current choice), then every listed input in its order.
 */
export function callInputOptions(chosen: string, device?: DeviceStatus): ChoiceOption[] {
  const inputs = listOf(device?.inputs);
  const options: ChoiceOption[] = [{ value: "", label: "System default" }];
  if (chosen !== "" && !inputs.some((input) => input.id === chosen)) {
    options.push({ value: chosen, label: "Unavailable", disabled: true });
  }
  for (const input of inputs) options.push({ value: input.id, label: input.name });
  return options;
}

/** The spoken-language list: the chosen locale first, then the supported ones, each once. */
export function localeOptions(chosen: string, device?: DeviceStatus): string[] {
  return [...new Set([chosen, ...listOf(device?.locales)])];
}
