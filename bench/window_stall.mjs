// How long the window's main thread is ever kept from painting during a backup, its check and its restore,
// on a prepared data set: `node bench/window_stall.mjs HOME` under a display, with HOME/data/ornaki-bovara
// holding the store (`build/benchmarks --fixture HOME/data/ornaki-bovara`) and HOME/Documents present.
// Prints each step's duration as the page sees it and the longest waits the window printed so far.
import { startWindow } from "../tests/window/harness.mjs";

const home = process.argv[2];
if (!home) throw new Error("usage: node bench/window_stall.mjs HOME");
const win = await startWindow({ home });
const longest = () => Math.max(0, ...win.stalls());
const step = async (label, run) => {
  const started = Date.now();
  await run();
  console.log(`${label} : ${Date.now() - started} ms, plus longue attente du fil principal jusqu'ici : ${longest()} ms`);
};
try {
  console.log(`ouverture : plus longue attente ${longest()} ms`);
  await win.module("Paramètres");
  await step("sauvegarde", async () => {
    await win.click("#sauvegardes button", "💾 Sauvegarder maintenant");
    await win.waitFor("#sauvegardes .backup-message", "Sauvegarde terminée", 60000);
  });
  const written = (await win.text("#sauvegardes .backup-message")).match(/« (.+) »/)[1];
  await step("lecture et vérification", async () => {
    await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(written);
    await win.waitFor("#sauvegardes .backup-confirm", "Contrôle d'intégrité", 60000);
  });
  await step("restauration", async () => {
    await win.click("#sauvegardes button", "Remplacer mes données par cette sauvegarde");
    await win.waitFor("#sauvegardes", "Restauration terminée", 60000);
  });
} finally {
  await win.close();
}
