import { useCallback, useRef, useState, type MutableRefObject } from "react";

export type LiveSetter<T> = (next: T | ((current: T) => T)) => void;

/**
 * State whose current value can be read at any moment through the ref, also
 * right after a set and before React has rendered it: steps that resume after
 * a command's answer act on the state as it is then.
 */
export function useLiveState<T>(initial: T): [T, MutableRefObject<T>, LiveSetter<T>] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback<LiveSetter<T>>((next) => {
    ref.current = typeof next === "function" ? (next as (current: T) => T)(ref.current) : next;
    setValue(ref.current);
  }, []);
  return [value, ref, set];
}
