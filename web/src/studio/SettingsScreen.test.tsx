import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import type { DeviceStatus } from "../bridge/types";
import type { Answer } from "../test/fakeDesktop";
import { openedUrls, renderStudio, warmStudio, warmUpMs } from "../test/studioFixture";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeAll(warmStudio, warmUpMs);

function status(fields: Partial<DeviceStatus> = {}): DeviceStatus {
  return {
    inputs: [
      { id: "alsa_input.usb", name: "USB Headset" },
      { id: "alsa_input.pci", name: "Built-in Audio" },
    ],
    input: "USB Headset",
    mic: true,
    system: true,
    locales: ["en-US"],
    ...fields,
  };
}

/** `input_status` answering the device status as JSON text and the microphone test with `test`. */
function inputStatus(device: DeviceStatus | { fail: string }, test: Answer = "Input detected") {
  return (args: { test: boolean }) => {
    const answer = args.test ? test : device;
    if (typeof answer === "function") return answer(args);
    if (answer && typeof answer === "object" && "fail" in answer) throw answer.fail;
    return typeof answer === "string" ? answer : JSON.stringify(answer);
  };
}

/** The studio on Settings with `stored` preferences, once the first device read has answered. */
async function showSettings(
  device: DeviceStatus | { fail: string } = status(),
  stored: Record<string, string> = {},
  answers: Record<string, Answer> = {},
) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  const studio = await renderStudio(
    { page: "Settings" },
    { input_status: inputStatus(device), system_settings: null, ...answers },
  );
  await flush();
  return studio;
}

const tab = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const choice = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const optionsOf = (select: HTMLSelectElement) =>
  Array.from(select.options, (option) => [option.textContent, option.value, option.disabled]);
const toggle = (name: string) => screen.getByRole("switch", { name });
const statusLine = () => screen.getByRole("status").textContent;
const rowTitles = () => Array.from(document.querySelectorAll(".setting .grow b"), (title) => title.textContent);

describe("the settings layout", () => {
  it.each<[string, string[], string[]]>([
    [
      "Audio",
      ["Audio input", "Linux permissions"],
      [
        "Call microphone",
        "System microphone",
        "Reduce speaker echo (beta)",
        "Input test",
        "Microphone",
        "Screen & System Audio Recording",
      ],
    ],
    ["General", [], ["Compact recorder", "Keep recorder on top", "Mark a moment"]],
    ["Transcription", [], ["Speech recognition", "Interview suggestions"]],
    ["Privacy", [], ["Before recording", "Your data"]],
    ["Notifications", [], ["Transcript ready"]],
  ])("the tab %s holds its headings and rows, and is the one marked", async (name, headings, titles) => {
    await showSettings();
    const strip = document.querySelector(".content .tabs") as HTMLElement;
    expect(strip.previousElementSibling?.outerHTML).toBe('<h1 tabindex="-1">Settings</h1>');
    tab(name);
    const buttons = within(strip).getAllByRole("button");
    expect(buttons.map((button) => button.textContent)).toStrictEqual([
      "Audio",
      "General",
      "Transcription",
      "Privacy",
      "Notifications",
    ]);
    for (const button of buttons) {
      const current = button.textContent === name;
      expect([button.getAttribute("type"), button.className, button.getAttribute("aria-pressed")]).toStrictEqual([
        "button",
        current ? "active" : "",
        String(current),
      ]);
    }
    expect(Array.from(document.querySelectorAll(".content h2"), (h) => h.textContent)).toStrictEqual(headings);
    expect(rowTitles()).toStrictEqual(titles);
    // The status line comes last, after the tab's groups.
    expect(document.querySelector(".content")?.lastElementChild?.getAttribute("role")).toBe("status");
  });

  it("draws a row as the bold title over its description, then the control", async () => {
    await showSettings();
    const row = screen.getByRole("button", { name: "Test microphone" }).parentElement as HTMLElement;
    expect(row.className).toBe("setting");
    expect(row.parentElement?.className).toBe("group");
    expect(row.innerHTML).toBe(
      '<div class="grow"><b>Input test</b><p>Speak for two seconds. No audio is saved.</p></div>' +
        '<button type="button" class="btn">Test microphone</button>',
    );
    expect(toggle("Reduce speaker echo").outerHTML).toBe(
      '<button type="button" class="switch" role="switch" aria-label="Reduce speaker echo" aria-checked="false"><i></i></button>',
    );
  });

  it("names this platform in the texts about permissions, speech and the shortcut", async () => {
    await showSettings();
    const descriptions = () => Array.from(document.querySelectorAll(".setting p"), (p) => p.textContent).join("\n");
    let texts = descriptions();
    tab("General");
    expect(screen.getByText("Ctrl+Shift+M").tagName).toBe("KBD");
    texts += descriptions();
    for (const name of ["Transcription", "Privacy"]) {
      tab(name);
      texts += descriptions();
    }
    expect(texts).not.toMatch(/Mac|Apple|⌘/);
    expect(texts).toContain("After a call, check the microphone track for playback leakage and reduce it on this computer.");
    expect(texts).toContain("Speech recognition runs on this computer after recording.");
    expect(texts).toContain("Audio stays on this computer until transcription succeeds.");
  });
});

describe("the preferences", () => {
  it("with nothing stored: the system default input, compact on, the other switches off, en-US", async () => {
    await showSettings();
    expect(choice("Call microphone").value).toBe("");
    expect(choice("Call microphone").selectedOptions[0].textContent).toBe("System default");
    const checked: Record<string, string | null> = {};
    const read = (label: string) => (checked[label] = toggle(label).getAttribute("aria-checked"));
    read("Reduce speaker echo");
    tab("General");
    read("Compact recorder");
    read("Keep recorder on top");
    tab("Notifications");
    read("Transcript ready");
    tab("Transcription");
    expect(checked).toStrictEqual({
      "Reduce speaker echo": "false",
      "Compact recorder": "true",
      "Keep recorder on top": "false",
      "Transcript ready": "false",
    });
    expect(choice("Spoken language").value).toBe("en-US");
    // Showing the defaults stores nothing.
    expect(localStorage.length).toBe(0);
  });

  it.each<[string, string, string, string | undefined, boolean]>([
    ["Audio", "Reduce speaker echo", "pm.echoCleanup", undefined, false],
    ["General", "Compact recorder", "pm.compact", undefined, true],
    ["General", "Compact recorder", "pm.compact", "false", false],
    ["General", "Keep recorder on top", "pm.pin", "true", true],
    ["General", "Keep recorder on top", "pm.pin", "yes", false],
    ["Notifications", "Transcript ready", "pm.notify", "TRUE", false],
  ])("%s: %s with %s stored as %s starts %s and stores each click", async (name, label, key, stored, on) => {
    await showSettings(status(), stored === undefined ? {} : { [key]: stored });
    tab(name);
    const expected = [String(on), localStorage.getItem(key)];
    const seen = [[toggle(label).getAttribute("aria-checked"), localStorage.getItem(key)]];
    for (let click = 0; click < 2; click++) {
      fireEvent.click(toggle(label));
      seen.push([toggle(label).getAttribute("aria-checked"), localStorage.getItem(key)]);
    }
    const flipped = String(!on);
    expect(seen).toStrictEqual([expected, [flipped, flipped], [String(on), String(on)]]);
  });

  it("a switch keeps its value when the stored text changes elsewhere", async () => {
    await showSettings();
    tab("Notifications");
    localStorage.setItem("pm.notify", "true");
    tab("Privacy");
    tab("Notifications");
    // A new switch reads the store afresh; the old one never looked again.
    expect(toggle("Transcript ready").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle("Transcript ready"));
    localStorage.setItem("pm.notify", "true");
    expect(toggle("Transcript ready").getAttribute("aria-checked")).toBe("false");
  });
});

describe("the call microphone", () => {
  const listed: [string, string, boolean][] = [
    ["USB Headset", "alsa_input.usb", false],
    ["Built-in Audio", "alsa_input.pci", false],
  ];
  it.each<[string, DeviceStatus | { fail: string }, string | undefined, unknown[][], string]>([
    ["nothing stored", status(), undefined, [["System default", "", false], ...listed], "System default"],
    ["the empty text stored", status(), "", [["System default", "", false], ...listed], "System default"],
    ["a listed input stored", status(), "alsa_input.pci", [["System default", "", false], ...listed], "Built-in Audio"],
    [
      "an input the status does not list",
      status(),
      "bluez_input.gone",
      [["System default", "", false], ["Unavailable", "bluez_input.gone", true], ...listed],
      "Unavailable",
    ],
    [
      "a stored input and a failed read",
      { fail: "Audio service unavailable" },
      "alsa_input.usb",
      [
        ["System default", "", false],
        ["Unavailable", "alsa_input.usb", true],
      ],
      "Unavailable",
    ],
    ["no inputs at all", status({ inputs: [] }), undefined, [["System default", "", false]], "System default"],
  ])("%s", async (_, device, stored, options, shown) => {
    await showSettings(device, stored === undefined ? {} : { "pm.callInput": stored });
    expect(optionsOf(choice("Call microphone"))).toStrictEqual(options);
    expect(choice("Call microphone").selectedOptions[0].textContent).toBe(shown);
  });

  it("stores each choice, the system default as the empty text, and drops Unavailable once chosen away", async () => {
    await showSettings(status(), { "pm.callInput": "bluez_input.gone" });
    const stored: (string | null)[] = [];
    for (const value of ["alsa_input.pci", "", "alsa_input.usb"]) {
      fireEvent.change(choice("Call microphone"), { target: { value } });
      stored.push(localStorage.getItem("pm.callInput"));
    }
    expect(stored).toStrictEqual(["alsa_input.pci", "", "alsa_input.usb"]);
    expect(optionsOf(choice("Call microphone")).map(([label]) => label)).toStrictEqual([
      "System default",
      "USB Headset",
      "Built-in Audio",
    ]);
    expect(choice("Call microphone").value).toBe("alsa_input.usb");
  });
});

describe("the spoken language", () => {
  const three = ["de-DE", "en-US", "fr-FR"];
  it.each<[string, DeviceStatus | { fail: string }, string | undefined, string[]]>([
    ["nothing stored", status({ locales: three }), undefined, ["en-US", "de-DE", "fr-FR"]],
    ["the second of three stored", status({ locales: three }), "en-US", ["en-US", "de-DE", "fr-FR"]],
    ["the third of three stored", status({ locales: three }), "fr-FR", ["fr-FR", "de-DE", "en-US"]],
    ["an unlisted locale stored", status({ locales: three }), "sv-SE", ["sv-SE", "de-DE", "en-US", "fr-FR"]],
    ["a failed read", { fail: "Audio service unavailable" }, "de-DE", ["de-DE"]],
    ["no locales", status({ locales: [] }), undefined, ["en-US"]],
  ])("%s", async (_, device, stored, options) => {
    await showSettings(device, stored === undefined ? {} : { "pm.locale": stored });
    tab("Transcription");
    const select = choice("Spoken language");
    expect(optionsOf(select).map(([label, value]) => [label, value])).toStrictEqual(options.map((id) => [id, id]));
    expect(select.value).toBe(options[0]);
  });

  it("stores the choice as pm.locale and puts it first", async () => {
    await showSettings(status({ locales: three }));
    tab("Transcription");
    fireEvent.change(choice("Spoken language"), { target: { value: "fr-FR" } });
    expect(localStorage.getItem("pm.locale")).toBe("fr-FR");
    expect(optionsOf(choice("Spoken language")).map(([label]) => label)).toStrictEqual(["fr-FR", "de-DE", "en-US"]);
  });
});

describe("the system microphone and the permissions", () => {
  it.each<[string, DeviceStatus | { fail: string }, string, [string, string], [string, string]]>([
    ["everything granted", status(), "USB Headset ↗", ["✓ Granted ↗", "green"], ["✓ Granted ↗", "green"]],
    [
      "no default input, microphone refused",
      status({ input: "System default", mic: false }),
      "System default ↗",
      ["Check access ↗", "btn"],
      ["✓ Granted ↗", "green"],
    ],
    [
      "an empty input name, system audio refused",
      status({ input: "", system: false }),
      "Sound settings ↗",
      ["✓ Granted ↗", "green"],
      ["Check access ↗", "btn"],
    ],
    ["a failed read", { fail: "Audio service unavailable" }, "Sound settings ↗", ["Check access ↗", "btn"], ["Check access ↗", "btn"]],
    ["an answer that is not JSON", "{" as never, "Sound settings ↗", ["Check access ↗", "btn"], ["Check access ↗", "btn"]],
  ])("%s", async (_, device, input, mic, system) => {
    const { fake } = await showSettings(device);
    const button = (title: string) => {
      const row = within(document.querySelector(".content") as HTMLElement).getByText(title).closest(".setting");
      return row?.querySelector("button") as HTMLButtonElement;
    };
    const shown = ["System microphone", "Microphone", "Screen & System Audio Recording"].map((title) => [
      button(title).textContent,
      button(title).className,
    ]);
    expect(shown).toStrictEqual([[input, "btn"], mic, system]);
    for (const title of ["System microphone", "Microphone", "Screen & System Audio Recording"]) {
      fireEvent.click(button(title));
    }
    expect(fake.argsOf("system_settings")).toStrictEqual([{ section: "input" }, { section: "mic" }, { section: "system" }]);
    await flush();
    expect(statusLine()).toBe("");
  });

  it("describes each permission button by its row, since both read the same", async () => {
    await showSettings(status({ mic: false }));
    const described = ["✓ Granted ↗", "Check access ↗"].map((text) => {
      const button = screen.getByRole("button", { name: text });
      return document.getElementById(button.getAttribute("aria-describedby") ?? "")?.textContent;
    });
    expect(described).toStrictEqual(["Screen & System Audio Recording", "Microphone"]);
  });

  it("shows a failed settings request in the status line until the next tab change", async () => {
    await showSettings(status(), {}, { system_settings: { fail: "Failed to execute child process “gnome-control-center” (No such file or directory)" } });
    fireEvent.click(screen.getByRole("button", { name: "USB Headset: open sound input settings" }));
    await flush();
    expect(statusLine()).toBe("Failed to execute child process “gnome-control-center” (No such file or directory)");
    tab("Audio");
    expect(statusLine()).toBe("");
  });

  it("reads the status again when the window gains focus, and shows the granted microphone", async () => {
    let device = status({ mic: false });
    const { fake } = await showSettings(status(), {}, { input_status: (args: { test: boolean }) => inputStatus(device)(args) });
    const micButton = () =>
      within(screen.getByText("Your voice").closest(".setting") as HTMLElement).getByRole("button");
    expect([micButton().textContent, micButton().className]).toStrictEqual(["Check access ↗", "btn"]);
    fireEvent.click(micButton());
    expect(fake.argsOf("system_settings")).toStrictEqual([{ section: "mic" }]);
    await flush();
    // Opening the pane changes nothing on the page; the focus on return does.
    expect(micButton().textContent).toBe("Check access ↗");
    device = status({ mic: true });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await flush();
    expect([micButton().textContent, micButton().className]).toStrictEqual(["✓ Granted ↗", "green"]);
    expect(fake.argsOf("input_status")).toStrictEqual([{ test: false }, { test: false }]);
  });
  it("takes each read's answer as it arrives, and a failed read leaves no status", async () => {
    const { fake } = await showSettings();
    const answers: ((answer: DeviceStatus | { fail: string }) => void)[] = [];
    fake.answers.input_status = () =>
      new Promise((resolve, reject) =>
        answers.push((answer) => ("fail" in answer ? reject(answer.fail) : resolve(JSON.stringify(answer)))),
      );
    const focus = () => act(async () => void window.dispatchEvent(new Event("focus")));
    const shown = () =>
      ["System microphone", "Microphone"].map(
        (title) =>
          within(screen.getByText(title, { selector: "b" }).closest(".setting") as HTMLElement).getByRole("button")
            .textContent,
      );
    await focus();
    await focus();
    await act(async () => answers[1](status({ input: "Later read" })));
    expect(shown()).toStrictEqual(["Later read ↗", "✓ Granted ↗"]);
    // No merging and no ordering: the earlier read answers last and stays.
    await act(async () => answers[0](status({ input: "Earlier read", mic: false })));
    expect(shown()).toStrictEqual(["Earlier read ↗", "Check access ↗"]);
    await focus();
    await act(async () => answers[2]({ fail: "Audio service unavailable" }));
    await flush();
    expect(shown()).toStrictEqual(["Sound settings ↗", "Check access ↗"]);
    expect(statusLine()).toBe("");
  });
});

describe("the microphone test", () => {
  it.each<[string, Answer, string]>([
    ["input heard", "Input detected", "Input detected"],
    ["silence", "No input detected", "No input detected"],
    ["a recording running", { fail: "Stop recording first." }, "Stop recording first."],
    ["no permission", { fail: "Allow the microphone in Settings." }, "Allow the microphone in Settings."],
    ["a failed start", { fail: "Could not test microphone." }, "Could not test microphone."],
  ])("%s: listens, then shows the answer until the tab changes", async (_, answer, text) => {
    let settle: () => void = () => {};
    const pending = () =>
      new Promise((resolve, reject) => {
        settle = () => {
          if (typeof answer === "object" && answer !== null && "fail" in answer) reject(answer.fail);
          else resolve(answer);
        };
      });
    const { fake } = await showSettings(status(), {}, {
      system_settings: { fail: "Unknown setting" },
    });
    fake.answers.input_status = inputStatus(status(), pending);
    // An earlier failure in the status line is emptied when the test starts.
    fireEvent.click(screen.getByRole("button", { name: "USB Headset: open sound input settings" }));
    await flush();
    expect(statusLine()).toBe("Unknown setting");
    const button = () => screen.getByRole("button", { name: /Test microphone|Listening…/ }) as HTMLButtonElement;
    fireEvent.click(button());
    // The status line says it too, where the answer follows.
    expect([button().textContent, button().disabled, statusLine()]).toStrictEqual(["Listening…", true, "Listening…"]);
    fireEvent.click(button());
    expect(fake.argsOf("input_status").filter((args) => (args as { test: boolean }).test)).toHaveLength(1);
    await act(async () => settle());
    await flush();
    expect([button().textContent, button().disabled, statusLine()]).toStrictEqual(["Test microphone", false, text]);
    tab("General");
    expect(statusLine()).toBe("");
  });
});

describe("the web links", () => {
  it.each([
    ["Transcription", "Playbook ↗", "https://app.example.com/app/playbook"],
    ["Privacy", "Notice ↗", "https://app.example.com/interviewers"],
    ["Privacy", "Manage data ↗", "https://app.example.com/app/profile"],
  ])("%s: %s opens %s in the browser", async (name, label, url) => {
    const { fake } = await showSettings();
    tab(name);
    const button = screen.getByRole("button", { name: label });
    expect(button.className).toBe("btn");
    fireEvent.click(button);
    await flush();
    expect(openedUrls(fake)).toStrictEqual([url]);
  });

  it("a failure to open a page is not shown", async () => {
    const { fake } = await showSettings(status(), {}, { "opener|open_url": { fail: "No browser" } });
    tab("Privacy");
    fireEvent.click(screen.getByRole("button", { name: "Notice ↗" }));
    await flush();
    expect(fake.argsOf("opener|open_url")).toHaveLength(1);
    expect(statusLine()).toBe("");
  });
});

describe("leaving and coming back", () => {
  it("starts again on Audio with an empty status line and the stored choices read afresh", async () => {
    const { rerender, fake } = await showSettings(status({ locales: ["de-DE", "en-US"] }), {}, {
      system_settings: { fail: "Unknown setting" },
    });
    tab("Transcription");
    fireEvent.change(choice("Spoken language"), { target: { value: "de-DE" } });
    tab("Audio");
    fireEvent.change(choice("Call microphone"), { target: { value: "alsa_input.pci" } });
    fireEvent.click(screen.getByRole("button", { name: "USB Headset: open sound input settings" }));
    await flush();
    expect(statusLine()).toBe("Unknown setting");
    tab("Privacy");
    rerender({ page: "Meetings" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).not.toBe("Settings");
    rerender({ page: "Settings" });
    const strip = document.querySelector(".tabs") as HTMLElement;
    expect(within(strip).getByRole("button", { pressed: true }).textContent).toBe("Audio");
    expect(statusLine()).toBe("");
    // The device status lives with the studio: no read on the way back.
    expect(fake.argsOf("input_status")).toHaveLength(1);
    expect(choice("Call microphone").selectedOptions[0].textContent).toBe("Built-in Audio");
    tab("Transcription");
    expect(choice("Spoken language").value).toBe("de-DE");
  });
});
