// Starts the real window (ornaki-bovara --automatisation) on a fresh home and data folder through Debian's
// WebKitWebDriver, and drives it with a W3C WebDriver client: the tests run in the page engine users run.
// The display is the caller's (run.sh starts a virtual one).
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { Builder, By, until } from "selenium-webdriver";

const BIN = process.env.ORNAKI_BIN || path.resolve("build/ornaki-bovara");
const DRIVER = process.env.ORNAKI_WEBDRIVER || "WebKitWebDriver";
const TIMEOUT = 20000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error("WebKitWebDriver s'est arrêté (" + child.exitCode + ")");
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => { socket.end(); resolve(true); });
      socket.on("error", () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("WebKitWebDriver ne répond pas");
}

// Settles with `promise`, or rejects after `ms`: a busy machine must not leave a test waiting for ever.
function withinTime(promise, ms) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("délai dépassé")), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The processes started by `pid` (the application the driver started), read before the driver goes.
function childrenOf(pid) {
  try {
    return execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).split("\n").filter(Boolean).map(Number);
  } catch {
    return []; // none
  }
}

// Stops the driver and the application it started: SIGTERM, then SIGKILL for whatever does not exit. The
// driver's output pipes are closed too: an application left running would hold them open, and the test
// process would wait on them for ever.
async function stopDriver(child) {
  const started = childrenOf(child.pid);
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.on("exit", resolve));
    child.kill("SIGTERM");
    try {
      await withinTime(exited, 5000);
    } catch {
      child.kill("SIGKILL");
      await exited;
    }
  }
  for (const pid of started) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone with its driver
    }
  }
  child.stdout?.destroy();
  child.stderr?.destroy();
}

// A driver service with the application's environment (the driver starts the application with its own).
// `env`: more variables for the application (test hooks).
async function startDriver(home, env = {}) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config"),
      ORNAKI_PRINT_STALL: "1", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  await waitForPort(port, child);
  return { port, child, output: () => output };
}

// Asks the driver for a session on the application started with `args`; rejects when it cannot be driven.
export async function session(args, home, env = {}) {
  const service = await startDriver(home, env);
  try {
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${service.port}`)
      .withCapabilities({ browserName: "ornaki-bovara", "webkitgtk:browserOptions": { binary: BIN, args } })
      .build();
    return { driver, service };
  } catch (error) {
    await stopDriver(service.child);
    throw error;
  }
}

export function freshHome() {
  const home = mkdtempSync(path.join(tmpdir(), "ornaki-fenetre-"));
  mkdirSync(path.join(home, "data"));
  mkdirSync(path.join(home, "Documents"));
  mkdirSync(path.join(home, "Downloads"));
  return home;
}

// `home`: a prepared home folder (its data in home/data) instead of a fresh one; it is left in place.
// `env`: more variables for the application (ORNAKI_PROGRESSION_PAUSE=1 stops a long operation at its first
// step until the page asks `/progression?reprendre=1`).
export async function startWindow({ home: given, env } = {}) {
  const home = given || freshHome();
  const { driver, service } = await session(["--automatisation"], home, env);
  await driver.manage().setTimeouts({ script: TIMEOUT });
  const win = {
    driver, home, output: service.output,
    // Each new longest wait of the main thread the window printed (ORNAKI_PRINT_STALL), in milliseconds.
    stalls() {
      return [...service.output().matchAll(/Plus longue attente du fil principal : (\d+) ms/g)].map((m) => Number(m[1]));
    },
    async until(condition, message, timeout = TIMEOUT) {
      return driver.wait(condition, timeout, message);
    },
    // The first element matching `css` whose text contains `text` (null when none).
    async find(css, text = "") {
      return driver.executeScript(
        "return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) || null;",
        css, text);
    },
    async waitFor(css, text = "", timeout = TIMEOUT) {
      let found = null;
      await win.until(async () => (found = await win.find(css, text)), `« ${text} » absent (${css})`, timeout);
      return found;
    },
    async gone(css) {
      await win.until(async () => !(await driver.executeScript("return !!document.querySelector(arguments[0]);", css)),
        `${css} toujours là`);
    },
    async text(css) {
      return driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", css);
    },
    // htmx has no request in flight and nothing swapping or settling.
    async settled() {
      await win.until(async () => driver.executeScript(
        "return !document.querySelector('.htmx-request, .htmx-swapping, .htmx-settling');"), "htmx occupé");
      await driver.sleep(30);
    },
    async open() {
      await driver.get("ornaki://app/");
      await win.waitFor("#nav .nav-item");
      await win.gone("#splash");
      await win.settled();
    },
    // Brought into view first, as a user scrolls a tall dialog to its buttons.
    async click(css, text = "") {
      const element = await win.waitFor(css, text);
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' });", element);
      await element.click();
    },
    async module(label) {
      await win.click("#nav .nav-item", label);
      await win.waitFor("#nav .nav-item.active", label);
      await win.settled();
    },
    async type(css, value) {
      const field = await win.waitFor(css);
      await field.clear();
      await field.sendKeys(value);
    },
    async select(css, label) {
      await win.click(`${css} option`, label);
    },
    // The page's plain message box (window.alert): its text, once accepted.
    async alert(timeout = TIMEOUT) {
      const box = await driver.wait(until.alertIsPresent(), timeout, "pas de message");
      const text = await box.getText();
      await box.accept();
      return text;
    },
    async toast(text) {
      await win.waitFor(".toast", text);
      await win.settled();
    },
    async save(label) {
      await win.click("#dialog-root .dialog button", label);
      await win.gone("#dialog-root .dialog");
    },
    // A picture of the window beside the executable, to see what a test (a failed one) saw at its end.
    async picture(name) {
      try {
        writeFileSync(path.join(path.dirname(BIN), `fenetre-${name}.png`), await driver.takeScreenshot(), "base64");
      } catch {
        // no picture: the failure itself is reported
      }
    },
    async close() {
      try {
        await withinTime(driver.quit(), 15000);
      } catch {
        // the window may already be gone with its session, or not answer: the driver is stopped below
      }
      await stopDriver(service.child);
      if (!given) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    },
  };
  await win.open();
  return win;
}

export { By };
