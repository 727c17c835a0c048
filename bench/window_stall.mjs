// How long the window's main thread is ever kept from painting during a backup, its check and its restore,
// a base-map pack of 12 MB imported and the largest PDF report (the herd's) written, on a prepared data set: `node bench/window_stall.mjs HOME` under a display, with HOME/data/ornaki-bovara
// holding the store (`build/benchmarks --fixture HOME/data/ornaki-bovara`) and HOME/Documents present.
// Prints each step's duration as the page sees it and the longest waits the window printed so far.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startWindow } from "../tests/window/harness.mjs";

// A base-map pack of about 12,000,000 bytes (under its 12 MiB limit): roads across Niger, 100 points each.
function writePack(file) {
  const features = [];
  let size = 0;
  for (let n = 0; size < 11_900_000; n++) {
    const coordinates = [];
    for (let i = 0; i < 100; i++)
      coordinates.push([+(0.5 + ((n * 7 + i) % 1500) / 100).toFixed(5), +(12 + ((n * 13 + i * 3) % 1100) / 100).toFixed(5)]);
    const feature = { type: "Feature", properties: { highway: n % 3 ? "secondary" : "primary", name: `Route ${n}` },
      geometry: { type: "LineString", coordinates } };
    size += JSON.stringify(feature).length + 1;
    features.push(feature);
  }
  writeFileSync(file, JSON.stringify({ type: "FeatureCollection", features }));
  return features.length;
}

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
  await win.until(async () => win.driver.executeScript("return !document.querySelector('#sauvegardes');"), "pas de rechargement");
  await win.waitFor("#nav .nav-item");
  await win.gone("#splash");
  await win.settled();
  const pack = path.join(home, "fond-12-Mo.geojson");
  const count = writePack(pack);
  await win.module("Carte SIG");
  await step("import d’un fond de carte de 12 Mo", async () => {
    await (await win.waitFor("#carte-import-pack")).sendKeys(pack);
    await win.waitFor("#screen", `${count} objets cartographiques chargés`, 120000);
  });
  await win.module("Rapports");
  await step("rapport PDF du cheptel", async () => {
    await win.driver.executeScript(
      "[...document.querySelectorAll('#screen button')].find((b) => (b.getAttribute('aria-label') || '').trim() === 'Cheptel : PDF').click();");
    console.log(`  ${await win.alert(120000)}`);
  });
} finally {
  await win.close();
}
