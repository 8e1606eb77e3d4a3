import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { bridge } from "../bridge/bridge";
import { errorText } from "../bridge/errorText";
import type { Account, CallTarget, Job, Meeting, WindowReach, Workspace } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";
import { CompanionLayout } from "../components/CompanionLayout";
import { Notice } from "../components/Notice";
import type { DraftCache } from "../review/reviewRecords";
import { AfterScreen } from "../screens/AfterScreen";
import { ConsentScreen } from "../screens/ConsentScreen";
import { RecordingScreen } from "../screens/RecordingScreen";
import { SaidNoScreen } from "../screens/SaidNoScreen";
import { SignInScreen } from "../screens/SignInScreen";
import { VoiceNoteScreen } from "../screens/VoiceNoteScreen";
import { WhichCallScreen } from "../screens/WhichCallScreen";
import { initialScreen, isCapturing, screenReducer, type ScreenAction, type ScreenState } from "../state/screen";
import type { PageName } from "../studio/pages";
import { StudioLayout } from "../studio/StudioLayout";
import { openAccountMenu as showAccountMenu } from "./accountMenu";
import { accountOf } from "./accountOf";
import { DesktopDialog } from "./DesktopDialog";
import type { DialogName } from "./dialogs";
import { mergeJobs, retryCandidate } from "./jobList";
import { OUTSIDE_DESKTOP, SIGN_IN_AGAIN } from "./texts";
import { useLiveState } from "./useLiveState";
import { useProcessingQueue } from "./useProcessingQueue";
import { useShellEvents } from "./useShellEvents";
import { useTraySync } from "./useTraySync";
import { useWorkspaceSync, type WorkspaceLoad } from "./useWorkspaceSync";
import { markHint, useWindowMode } from "./windowMode";


function listOf<T>(value: T[] | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

/**
 * The page's root: owns every piece of state that more than one screen
 * needs, chooses the layout and the screen, keeps the workspace loaded and
 * runs the flows that span screens (sign-in, capture stop, processing,
 * sign-out, import).
 */
export function AppRoot() {
  const [screen, screenRef, setScreen] = useLiveState<ScreenState>(initialScreen);
  const [page, , setPage] = useLiveState<PageName>("Meetings");
  const [data, , setData] = useLiveState<Workspace | undefined>(undefined);
  const [jobs, jobsRef, setJobs] = useLiveState<Job[]>([]);
  const [upcoming, , setUpcoming] = useLiveState<Meeting[]>([]);
  const [account, , setAccount] = useLiveState<Account | null>(null);
  const [online, onlineRef, setOnline] = useLiveState(true);
  const [busy, busyRef, setBusy] = useLiveState(false);
  const [error, , setError] = useLiveState("");
  const [dialog, dialogRef, setDialog] = useLiveState<DialogName | null>(null);
  const drafts = useRef<DraftCache>(new Map()).current;
  const { processJob, processing, processingNow, startTimes } = useProcessingQueue(setJobs, onlineRef);

  const signing = screen.name === "loading" || screen.name === "signin";
  const capturing = isCapturing(screen);
  const transcribing = processing.length > 0;
  const currentJob = screen.name === "after" ? jobs.find((job) => job.id === screen.jobId) : undefined;
  const studio = screen.name === "home" || currentJob?.state === "ready";

  // The first thing the page asks for is the compact window.
  const [reach, setReach] = useState<WindowReach | null>(null);
  useWindowMode(signing, capturing, setError, setReach);

  /** Every screen change through the reducer empties the banner first. */
  const dispatch = useCallback(
    (action: ScreenAction) => {
      setError("");
      setScreen((current) => screenReducer(current, action));
    },
    [setError, setScreen],
  );

  const clearAccountData = () => {
    setJobs([]);
    setUpcoming([]);
    setAccount(null);
    setPage("Meetings");
    drafts.clear();
    setData(undefined);
  };

  // Start-up: is this computer signed in?
  useEffect(() => {
    if (!bridge.desktop) {
      setScreen({ name: "signin", status: "failed", error: OUTSIDE_DESKTOP });
      return;
    }
    let shown = true;
    bridge.signedIn().then(
      (signedIn) => {
        if (shown) dispatch({ type: "loaded", signedIn });
      },
      (failure: unknown) => {
        if (shown) setScreen({ name: "signin", status: "failed", error: errorText(failure) });
      },
    );
    return () => {
      shown = false;
    };
  }, [dispatch, setScreen]);

  const refreshWorkspace: WorkspaceLoad = async (current) => {
    let document: Workspace;
    try {
      document = await workspaceApi.load();
    } catch (failure) {
      if (!current()) return;
      setOnline(false);
      if (errorText(failure) === SIGN_IN_AGAIN) {
        clearAccountData();
        dispatch({ type: "disconnected" });
      }
      return;
    }
    if (!current()) return;
    const pending = listOf(document.pending);
    setData(document);
    const candidate = retryCandidate(pending, startTimes, Date.now());
    setOnline(true);
    setAccount(accountOf(document.account));
    setUpcoming(listOf(document.upcoming));
    const listed = mergeJobs(pending, listOf(document.jobs), jobsRef.current);
    setJobs(listed);
    if (candidate) void processJob(candidate);
    const shown = screenRef.current;
    if (shown.name === "after" && !listed.some((job) => job.id === shown.jobId)) dispatch({ type: "home" });
  };

  const refresh = useWorkspaceSync(signing || capturing || busy || transcribing, refreshWorkspace);

  /** Runs one user action under the busy flag; a failure's text goes to the banner. */
  const runBusy = async (action: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const startSignIn = async () => {
    dispatch({ type: "signInStarted" });
    try {
      await bridge.signIn();
      dispatch({ type: "signedIn" });
      await bridge.show();
    } catch (failure) {
      const text = errorText(failure);
      // A newer attempt or a cancel ended this one; the screen follows that one.
      if (!text.includes("restarted")) dispatch({ type: "signInFailed", error: text });
    }
  };

  const cancelSignIn = () => {
    void bridge.cancel().catch(() => {});
    setScreen({ name: "signin", status: "idle" });
  };

  const stopCapture = (quit = false) =>
    runBusy(async () => {
      const shown = screenRef.current;
      if (shown.name !== "recording" && !(shown.name === "note" && shown.startedAt !== undefined)) return;
      setDialog(null);
      const end = shown.name === "recording" && shown.pausedAt !== undefined ? shown.pausedAt : Date.now();
      const seconds = (end - (shown.startedAt ?? end)) / 1000;
      const marks = shown.name === "recording" ? shown.marks : [];
      try {
        const job = await workspaceApi.stop(seconds, marks);
        setJobs((list) => [job, ...list.filter((entry) => entry.id !== job.id)]);
        dispatch({ type: shown.name === "note" ? "noteStopped" : "stopped", jobId: job.id });
        // Quitting leaves the recording owed; the first load of the next start resumes it.
        if (quit) await bridge.quit();
        else void processJob(job);
      } catch (failure) {
        setScreen({ name: "home" });
        throw failure;
      }
    });

  const confirmSignOut = () =>
    runBusy(async () => {
      setDialog(null);
      await bridge.signOut();
      clearAccountData();
      dispatch({ type: "signedOut" });
    });

  const importRecording = () =>
    runBusy(async () => {
      setDialog(null);
      const job = await workspaceApi.importAudio();
      if (!job) return;
      setJobs((list) => [job, ...list.filter((entry) => entry.id !== job.id)]);
      dispatch({ type: "open", jobId: job.id });
      void processJob(job);
    });

  const openAccountMenu = (x: number, y: number) => showAccountMenu(account, x, y, { transcribing, busy }, setError);

  // Menu items are judged against the state as it is when they arrive.
  useShellEvents(
    () => ({
      screen: screenRef.current,
      busy: busyRef.current,
      dialog: dialogRef.current,
      jobs: jobsRef.current,
      transcribing: processingNow().length > 0,
    }),
    {
      dispatch,
      setPage,
      openDialog: setDialog,
      startSignIn: () => void startSignIn(),
      stopCapture: () => void stopCapture(),
      now: () => Date.now(),
    },
  );
  useTraySync({ screen, transcribing, account, jobs, upcoming }, setError);

  const dialogView = (
    <DesktopDialog
      dialog={dialog}
      busy={busy}
      onImport={() => void importRecording()}
      onStopAndQuit={() => void stopCapture(true)}
      onSignOut={() => void confirmSignOut()}
      onCancel={() => setDialog(null)}
    />
  );

  if (studio) {
    return (
      <>
        <StudioLayout
          drafts={drafts}
          page={page}
          navigate={(next) => {
            setPage(next);
            dispatch({ type: "home" });
          }}
          data={data}
          account={account}
          job={currentJob}
          onAccount={openAccountMenu}
          busy={busy || transcribing}
          online={online}
          error={error}
          upcoming={upcoming}
          jobs={jobs}
          record={(call?: CallTarget) => dispatch({ type: "record", call })}
          note={() => dispatch({ type: "note" })}
          open={(id) => dispatch({ type: "open", jobId: id })}
          importAudio={() => setDialog("import")}
          refresh={refresh}
          markHint={markHint(reach)}
          keepOnTop={reach?.keepOnTop ?? true}
          inert={dialog !== null}
        />
        {dialogView}
      </>
    );
  }

  const companionScreen = (): ReactNode => {
    switch (screen.name) {
      case "loading":
        return <p>Opening workspace…</p>;
      case "signin":
        return <SignInScreen screen={screen} onSignIn={startSignIn} onCancel={cancelSignIn} />;
      case "which":
        return (
          <WhichCallScreen
            upcoming={upcoming}
            onPick={(call) => dispatch({ type: "record", call })}
            onBack={() => dispatch({ type: "home" })}
          />
        );
      case "consent":
        return (
          <ConsentScreen
            call={screen.call}
            starting={busy}
            onAgreed={() =>
              runBusy(async () => {
                await workspaceApi.start("call", screen.call);
                dispatch({ type: "agreed", now: Date.now() });
              })
            }
            onBack={() => dispatch({ type: "home" })}
            onSaidNo={() => dispatch({ type: "saidNo" })}
          />
        );
      case "saidNo":
        return (
          <SaidNoScreen
            onNote={() => dispatch({ type: "note", call: screen.call })}
            onHome={() => dispatch({ type: "home" })}
          />
        );
      case "recording":
        return (
          <RecordingScreen
            screen={screen}
            stopping={busy}
            markHint={markHint(reach)}
            onPause={() =>
              runBusy(async () => {
                const shown = screenRef.current;
                if (shown.name !== "recording") return;
                const paused = shown.pausedAt === undefined;
                await workspaceApi.pause(paused);
                dispatch({ type: "pause", paused, now: Date.now() });
              })
            }
            onMark={() => dispatch({ type: "mark", now: Date.now() })}
            onStop={() => stopCapture()}
          />
        );
      case "after": {
        const job = currentJob;
        if (!job) return null;
        return (
          <AfterScreen
            job={job}
            onHome={() => dispatch({ type: "home" })}
            onRetry={() => processJob(job)}
            onPartial={() => processJob(job, true)}
            onDiscard={() =>
              runBusy(async () => {
                await workspaceApi.discard(job.id);
                setJobs((list) => list.filter((entry) => entry.id !== job.id));
                dispatch({ type: "home" });
              })
            }
          />
        );
      }
      case "note":
        return (
          <VoiceNoteScreen
            screen={screen}
            busy={busy}
            onStart={() =>
              runBusy(async () => {
                await workspaceApi.start("note", screen.call);
                dispatch({ type: "noteStarted", now: Date.now() });
              })
            }
            onStop={() => stopCapture()}
            onBack={() => dispatch({ type: "home" })}
          />
        );
    }
  };

  return (
    <>
      <CompanionLayout
        bare={signing}
        screen={screen.name}
        account={account}
        onAccount={!busy && !capturing && dialog === null ? openAccountMenu : undefined}
        inert={dialog !== null}
      >
        {error ? (
          <Notice tone="error" icon="!">
            {error}
          </Notice>
        ) : null}
        {companionScreen()}
      </CompanionLayout>
      {dialogView}
    </>
  );
}
