import type { ReactNode } from "react";
import { Button } from "../components/Button";
import { Modal } from "../components/Modal";
import type { DialogName } from "./dialogs";

export interface DesktopDialogProps {
  dialog: DialogName | null;
  busy: boolean;
  onImport: () => void;
  onStopAndQuit: () => void;
  onSignOut: () => void;
  onCancel: () => void;
}

interface DialogText {
  title: string;
  text: string;
  action: string;
  kind: "primary" | "danger";
  /** Whether the action waits for a running action to end; "Cancel" never does. */
  waitsForBusy: boolean;
}

const dialogTexts: Readonly<Record<DialogName, DialogText>> = {
  import: {
    title: "Import audio?",
    text: "Only import with everyone's permission. Audio stays on this computer. The transcript syncs without speaker labels. Your original file is unchanged.",
    action: "I have permission · Choose file",
    kind: "primary",
    waitsForBusy: false,
  },
  quit: {
    title: "Stop and quit?",
    text: "Resume processing from Recent when you reopen the app.",
    action: "Stop and quit",
    kind: "danger",
    waitsForBusy: true,
  },
  disconnect: {
    title: "Sign out of PelliMoor?",
    text: "Your browser stays signed in.",
    action: "Sign out",
    kind: "danger",
    waitsForBusy: true,
  },
};

/** The open confirmation dialog over whichever layout is shown, action first; "Cancel" always works. */
export function DesktopDialog({ dialog, busy, onImport, onStopAndQuit, onSignOut, onCancel }: DesktopDialogProps): ReactNode {
  if (dialog === null) return null;
  const { title, text, action, kind, waitsForBusy } = dialogTexts[dialog];
  const act = { import: onImport, quit: onStopAndQuit, disconnect: onSignOut }[dialog];
  return (
    <Modal
      title={title}
      actions={
        <>
          <Button small kind={kind} disabled={waitsForBusy && busy} onClick={act}>
            {action}
          </Button>
          <Button small kind="secondary" onClick={onCancel}>
            Cancel
          </Button>
        </>
      }
    >
      {text}
    </Modal>
  );
}
