// Imported first: the test file reads dates in UTC.
import { useZone } from "./zone";

useZone("UTC");
