// A long operation tells the page what it is doing while it runs, and the window keeps answering: the
// backup is held at its first step (ORNAKI_PROGRESSION_PAUSE) until the page lets it go on, so the test sees it
// under way without guessing how long it takes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startWindow } from "./harness.mjs";

let win;
before(async () => {
  win = await startWindow({ env: { ORNAKI_PROGRESSION_PAUSE: "1" } });
});
after(async () => {
  if (win) {
    await win.picture("progression");
    await win.close();
  }
});

test("a backup under way shows its progress and the window keeps answering", async () => {
  const { driver } = win;
  await win.module("Paramètres");
  await win.click("#sauvegardes button", "💾 Sauvegarder maintenant");
  await win.waitFor("#progression:not([hidden]) p", "Écriture de la sauvegarde…");
  assert.match(await win.text("#progression p"), /^Écriture de la sauvegarde… 0 %$/);

  // The page still paints and takes clicks: a frame is drawn and the module asked for is marked at once,
  // its screen coming once the backup has finished.
  const framed = await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  assert.equal(framed, true);
  await win.click("#nav .nav-item", "Éleveurs");
  await win.waitFor("#nav .nav-item.htmx-request", "Éleveurs");
  assert.match(await win.text("#progression p"), /Écriture de la sauvegarde…/);

  await driver.executeScript("fetch('/progression?reprendre=1');");
  await win.waitFor("#nav .nav-item.active", "Éleveurs");
  await win.settled();
  assert.equal(await driver.executeScript("return document.getElementById('progression').hidden;"), true);
  await win.module("Paramètres");
  await win.waitFor("#sauvegardes .backup-message", "Sauvegarde terminée");
});
