import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter/wght.css";
import "./styles.css";
import { AppRoot } from "./root/AppRoot";
import { afterFirstFrame, keepPictures } from "./components/keptPictures";

const root = document.getElementById("root");
if (!root) throw new Error("#root is missing");

createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);

// Not needed for the first frame; ready before the first click needs them.
afterFirstFrame(() => keepPictures());
