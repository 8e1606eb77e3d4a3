// Imported first: the test file reads dates in Berlin, a zone with daylight
// saving and an offset from UTC, so local days and clock changes are real.
import { useZone } from "./zone";

useZone("Europe/Berlin");
