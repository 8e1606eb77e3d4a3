import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

// Every test starts with an empty document and empty local storage.
afterEach(() => {
  cleanup();
  globalThis.localStorage?.clear();
});
