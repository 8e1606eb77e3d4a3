import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter/wght.css";
import "./styles.css";
import { CompanionLayout } from "./components/CompanionLayout";

const root = document.getElementById("root");
if (!root) throw new Error("#root is missing");

createRoot(root).render(
  <StrictMode>
    <CompanionLayout bare screen="loading">
      <p>Opening workspace…</p>
    </CompanionLayout>
  </StrictMode>,
);
