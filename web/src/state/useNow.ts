import { useEffect, useState } from "react";

/** The current time in ms, refreshed every `period` ms while the component is shown. */
export function useNow(period = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
}
