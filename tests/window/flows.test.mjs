// The main paths in the window itself (WebKitGTK through WebKitWebDriver), where the engines differ from the
// browser: the modules through the sidebar, a breeder, a farm and an animal, a refused save keeping the form,
// a backup restored from the file chooser with the data back after the reload, the files it refuses (not a
// backup, empty, 100 MB, gone before the confirmation) changing nothing, a base-map pack and a pasture's
// contour imported from their files, a choice made as soon as a dialog is drawn.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { closeSync, copyFileSync, openSync, readFileSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { startWindow } from "./harness.mjs";

let win;
before(async () => {
  win = await startWindow();
});
afterEach(async (t) => {
  if (win) await win.picture(t.name.replace(/[^a-z]+/gi, "-"));
});
after(async () => win && (await win.close()));

test("the modules open through the sidebar", { timeout: 60000 }, async () => {
  for (const [label, shown] of [["Éleveurs", "+ Ajouter un éleveur"], ["Animaux", "+ Nouvel animal"],
    ["Paramètres", "Données et sauvegardes"], ["Tableau de bord", "Pilotez votre cheptel"]]) {
    await win.module(label);
    await win.waitFor("#screen", shown);
  }
});

test("a breeder, a farm and an animal are created", { timeout: 60000 }, async () => {
  await win.module("Éleveurs");
  await win.click("button", "+ Ajouter un éleveur");
  await win.type("#dialog-root #f-prenom", "Aïssa");
  await win.type("#dialog-root #f-nom", "Maïga");
  await win.save("Créer l’éleveur");
  await win.toast("Éleveur enregistré");
  await win.waitFor("#screen table", "Aïssa Maïga");

  await win.module("Élevages");
  await win.click("button", "+ Ajouter un élevage");
  await win.type("#dialog-root #f-nom", "Campement de Dakoro");
  await win.save("Créer l’élevage");
  await win.toast("Élevage enregistré");

  await win.module("Animaux");
  await win.click("button", "+ Nouvel animal");
  await win.type("#dialog-root #f-identifiant", "NE-001");
  await win.type("#dialog-root #f-nom", "Bella");
  await win.select("#dialog-root #f-sexe", "Femelle");
  // The farm is a type-to-filter box: its text selected, typed over, then the match picked with the keyboard.
  const farm = await win.waitFor("#dialog-root #f-elevageId-texte");
  await win.driver.executeScript("arguments[0].focus(); arguments[0].select();", farm);
  await farm.sendKeys("dakoro");
  await win.until(async () => (await win.driver.executeScript(
    "return document.getElementById('f-elevageId-liste').getAttribute('data-lookup-q');")) === "dakoro", "no matches");
  const farmId = await (await win.waitFor("#dialog-root #f-elevageId-liste [role=option]", "Campement de Dakoro"))
    .getAttribute("data-value");
  await farm.sendKeys(Key.ARROW_DOWN, Key.ENTER);
  await win.until(async () => (await win.driver.executeScript(
    "return [document.getElementById('f-elevageId').value, document.getElementById('f-elevageId-texte').value];"))
    .join("|") === `${farmId}|ELG-0001 · Campement de Dakoro`, "farm not picked");
  await win.save("Créer la fiche");
  await win.toast("enregistré");
  await win.waitFor("#screen table", "NE-001");
});

test("a refused save keeps the form as typed", { timeout: 60000 }, async () => {
  await win.module("Animaux");
  await win.click("button", "+ Nouvel animal");
  await win.type("#dialog-root #f-identifiant", "NE-001"); // already taken
  await win.type("#dialog-root #f-nom", "Doublon tapé");
  await win.click("#dialog-root .dialog button", "Créer la fiche");
  await win.toast("Cet identifiant est déjà attribué à un autre animal.");
  const typed = await win.driver.executeScript(
    "return ['#f-identifiant', '#f-nom'].map((id) => document.querySelector('#dialog-root ' + id)?.value);");
  assert.deepEqual(typed, ["NE-001", "Doublon tapé"]);
  await win.click("#dialog-root .dialog button", "Annuler");
  await win.gone("#dialog-root .dialog");
});

test("a backup restored from the file chooser brings the data back after the reload", { timeout: 60000 }, async () => {
  await win.module("Paramètres");
  await win.click("#sauvegardes button", "💾 Sauvegarder maintenant");
  await win.waitFor("#sauvegardes .backup-message", "Sauvegarde terminée");
  const written = (await win.text("#sauvegardes .backup-message")).match(/« (.+) »/)[1];
  assert.ok(written.startsWith(win.home + "/"), written);
  const folder = path.dirname(written);
  const backup = written;

  // A file that is not a backup is refused with its message, and an empty one too: nothing to confirm.
  const stranger = path.join(win.home, "autre.json");
  writeFileSync(stranger, "pas une sauvegarde");
  const empty = path.join(win.home, "vide.json");
  writeFileSync(empty, "");
  for (const file of [stranger, empty]) {
    await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(file);
    await win.waitFor("#sauvegardes .backup-message", "n'est pas une sauvegarde ORNAKI");
    assert.equal(await win.find("#sauvegardes .backup-confirm"), null);
  }

  // A change after the backup, undone by the restore.
  await win.module("Éleveurs");
  await win.click("button", "+ Ajouter un éleveur");
  await win.type("#dialog-root #f-prenom", "Moussa");
  await win.type("#dialog-root #f-nom", "Après la sauvegarde");
  await win.save("Créer l’éleveur");
  await win.toast("Éleveur enregistré");

  // A file one byte over the 2 GB ceiling (sparse: nothing is written) is refused by its size before it is read.
  const huge = path.join(win.home, "enorme.json");
  closeSync(openSync(huge, "w"));
  truncateSync(huge, 2000 * 1000 * 1000 + 1);
  await win.module("Paramètres");
  await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(huge);
  await win.waitFor("#sauvegardes .backup-message", "Fichier trop volumineux.");

  // A copy that disappears between its check and the confirmation: a French message, nothing replaced.
  const copy = path.join(win.home, "copie.json");
  copyFileSync(backup, copy);
  await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(copy);
  await win.waitFor("#sauvegardes .backup-confirm", "Contrôle d'intégrité : ✓ fichier complet et non modifié");
  rmSync(copy);
  await win.click("#sauvegardes button", "Remplacer mes données par cette sauvegarde");
  await win.waitFor("#sauvegardes .backup-progress", "Le fichier n’a pas pu être lu");
  await win.click("#sauvegardes button", "Annuler");
  await win.gone("#sauvegardes .backup-confirm");

  await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(backup);
  await win.waitFor("#sauvegardes .backup-confirm", "Contrôle d'intégrité : ✓ fichier complet et non modifié");
  await win.click("#sauvegardes button", "Remplacer mes données par cette sauvegarde");
  await win.waitFor("#sauvegardes", "Restauration terminée");
  // The page reloads by itself; the register holds the breeder saved before the backup and not the later one.
  await win.until(async () => win.driver.executeScript("return !document.querySelector('#sauvegardes');"), "pas de rechargement");
  await win.waitFor("#nav .nav-item");
  await win.gone("#splash");
  await win.settled();
  await win.module("Éleveurs");
  await win.waitFor("#screen table", "Aïssa Maïga");
  const breeders = await win.text("#screen table");
  assert.doesNotMatch(breeders, /Après la sauvegarde/);
  // One safety copy: the restore whose file had gone wrote nothing.
  const copies = readdirSync(folder).filter((file) => file.startsWith("avant-restauration-"));
  assert.equal(copies.length, 1);
});

test("a backup text longer than one piece reaches the application whole", { timeout: 60000 }, async () => {
  // A breeder whose name holds a character written as two UTF-16 halves, placed so that a piece's end would
  // fall between them: the check of the backup's digest passes only if the pieces join into the same bytes.
  await win.module("Éleveurs");
  await win.click("button", "+ Ajouter un éleveur");
  await win.type("#dialog-root #f-prenom", "Zara");
  await win.driver.executeScript("const f = document.querySelector('#dialog-root #f-nom'); f.value = 'Bouvière 🐄';");
  await win.save("Créer l’éleveur");
  await win.toast("Éleveur enregistré");
  await win.module("Paramètres");
  await win.click("#sauvegardes button", "💾 Sauvegarder maintenant");
  await win.waitFor("#sauvegardes .backup-message", "Sauvegarde terminée");
  const written = (await win.text("#sauvegardes .backup-message")).match(/« (.+) »/)[1];
  const text = readFileSync(written, "utf8");
  const at = text.indexOf("🐄");
  assert.ok(at > 0, "the name is written as it is");
  const PIECE = 4 * 1024 * 1024;
  const said = await win.driver.executeAsyncScript(`
    const [text, before, after, done] = arguments;
    const whole = " ".repeat(before) + text + " ".repeat(after);
    window.ornakiFiles.post("/sauvegardes/lire?taille=" + new Blob([whole]).size, whole,
      { headers: { "HX-Request": "true", "Content-Type": "application/json" } })
      .then((response) => response.text())
      .then((html) => { htmx.swap(document.body, html, { swapStyle: "none" }); done("ok"); }, (e) => done(String(e)));`,
  text, PIECE - at - 1, PIECE);
  assert.equal(said, "ok");
  await win.waitFor("#sauvegardes .backup-confirm", "Contrôle d'intégrité : ✓ fichier complet et non modifié");
  await win.click("#sauvegardes button", "Annuler");
  await win.gone("#sauvegardes .backup-confirm");
});

test("a base-map pack is read by the page and imported through the window's scheme", { timeout: 60000 }, async () => {
  const feature = (properties, type, coordinates) => ({ type: "Feature", properties, geometry: { type, coordinates } });
  const pack = path.join(win.home, "niger.geojson");
  writeFileSync(pack, JSON.stringify({
    type: "FeatureCollection",
    features: [
      feature({ name: "Niamey", place: "city" }, "Point", [2.11, 13.51]),
      feature({ highway: "primary" }, "LineString", [[1.4, 14.2], [2.1, 13.5]]),
    ],
  }));
  await win.module("Carte SIG");
  await (await win.waitFor("#carte-import-pack")).sendKeys(pack);
  await win.waitFor("#screen", "2 objets cartographiques chargés · niger.geojson");
  await win.waitFor("#carte-svg .carte-lieu", "Niamey");
});

test("a pasture's contour is read by the page and imported through the window's scheme", { timeout: 60000 }, async () => {
  await win.module("Pâturages & enclos");
  await win.click("#screen button", "+ Nouveau pâturage");
  await win.type("#dialog-root #f-nom", "Bas-fond de Tagriss");
  await win.type("#dialog-root #f-superficie", "12");
  await win.type("#dialog-root #f-latitude", "13.5");
  await win.type("#dialog-root #f-longitude", "2.1");
  await win.save("Enregistrer");
  await win.waitFor("#paturages-message", "Enregistrement effectué.");
  const code = (await win.text("#screen table")).match(/PAT-\d{4}/)[0];
  const contour = path.join(win.home, "contour.geojson");
  writeFileSync(contour, JSON.stringify({
    type: "FeatureCollection",
    features: [{ type: "Feature", properties: { code },
      geometry: { type: "Polygon", coordinates: [[[2.1, 13.5], [2.11, 13.5], [2.11, 13.51], [2.1, 13.51], [2.1, 13.5]]] } }],
  }));
  await win.module("Carte SIG");
  await (await win.waitFor("#carte-import-contour")).sendKeys(contour);
  await win.waitFor("#screen", `Bas-fond de Tagriss · ${code} · superficie calculée du polygone`);
  await win.settled();
});

test("a report written as a PDF in the downloads folder", { timeout: 60000 }, async () => {
  await win.module("Rapports");
  const button = await win.driver.executeScript(
    "return [...document.querySelectorAll('#screen button')].find((b) => (b.getAttribute('aria-label') || b.textContent).trim() === 'Finances : PDF') || null;");
  assert.ok(button, "no « Finances : PDF » button");
  await button.click();
  const said = await win.alert();
  const written = said.match(/^PDF enregistré(?: et ouvert)? : (.+)$/)?.[1];
  assert.ok(written && written.startsWith(path.join(win.home, "Downloads") + "/"), said);
  assert.equal(readFileSync(written).subarray(0, 5).toString("latin1"), "%PDF-");
  await win.settled();
});

test("a choice made as soon as a dialog is drawn redraws it", { timeout: 60000 }, async () => {
  await win.module("Ventes & achats");
  await win.click("button", "+ Nouvel achat");
  await win.waitFor("#dialog-root #f-nature");
  await win.select("#dialog-root #f-nature", "Animaux");
  await win.waitFor("#dialog-root #f-nombreTetes");
  await win.click("#dialog-root .dialog-close");
  await win.gone("#dialog-root .dialog");
});
