import { afterAll } from "vitest";

/**
 * Reads dates in `zone` until the test file ends, then gives the old zone
 * back. Called from a module that the test file imports before the code under
 * test, so that code loads in the zone too.
 */
export function useZone(zone: string): void {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  afterAll(() => {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });
}
