// In the window's own engine: animals imported from a spreadsheet chosen through the file chooser (read as
// bytes by the page, posted through the window's scheme), then rapid weighings typed with the keyboard alone.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { freshHome, startWindow } from "./harness.mjs";
import { Key } from "selenium-webdriver";

let win;
before(async () => {
  const home = freshHome();
  const dataDir = path.join(home, "data", "ornaki-bovara");
  mkdirSync(dataDir, { recursive: true });
  const farms = JSON.stringify([{ id: "e1", code: "ELG-0001", nom: "Ferme de Kollo" }]).replaceAll("'", "''");
  execFileSync("sqlite3", [path.join(dataDir, "stockage-local.sqlite3")], {
    input: "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n" +
      `INSERT INTO kv VALUES ('ornaki-elevage-elevages-v1', '${farms}');`,
  });
  win = await startWindow({ home });
  await win.open();
});
afterEach(async (t) => {
  if (win) await win.picture(t.name.replace(/[^a-z]+/gi, "-"));
});
after(async () => win && (await win.close()));

test("animals imported from a spreadsheet chosen in the file chooser", { timeout: 90000 }, async () => {
  await win.module("Animaux");
  await win.click("#screen button", "Importer");
  const file = path.join(win.home, "Documents", "animaux.csv");
  writeFileSync(file, "\uFEFFN° boucle;N° électronique;Espèce;Sexe;Date de naissance;Élevage\r\n" +
    "NE-301;250 268500000301;Bovin;F;12/01/2023;ELG-0001\r\n" +
    "NE-302;;Bovin;M;01/01/2024;ELG-0099\r\n");
  const chooser = await win.waitFor("#dialog-root [data-import-file]");
  await chooser.sendKeys(file);
  await win.waitFor("#dialog-root .import-summary", "1 ajout(s) · 0 mise(s) à jour · 1 ligne(s) refusée(s)");
  await win.waitFor("#dialog-root .import-refused", "Élevage inconnu : « ELG-0099 »");
  await win.click("#dialog-root button", "Confirmer l’import");
  await win.gone("#dialog-root .dialog");
  await win.settled();
  await win.waitFor("#screen table", "NE-301");
});

test("rapid weighings typed with the keyboard alone", { timeout: 90000 }, async () => {
  await win.module("Pesées");
  const driver = win.driver;
  await driver.executeScript("[...document.querySelectorAll('#screen button')].find((b) => b.textContent === 'Saisie rapide').focus();");
  await driver.switchTo().activeElement().sendKeys(Key.ENTER);
  const focused = async (id) => win.until(async () => driver.executeScript("return document.activeElement?.id;")
    .then((active) => active === id), `focus absent de ${id}`);
  await focused("f-numero");
  await driver.switchTo().activeElement().sendKeys("250 268500000301", Key.ENTER);
  await focused("f-poids");
  await driver.switchTo().activeElement().sendKeys("352,5", Key.ENTER);
  await win.waitFor("#dialog-root", "NE-301 : 352,5 kg enregistré.");
  await focused("f-numero");
  await win.waitFor("#rapide-compte", "1 pesée(s) saisie(s) depuis l’ouverture.");
  await driver.switchTo().activeElement().sendKeys("NE-999", Key.ENTER);
  await win.waitFor("#dialog-root", "Numéro inconnu : « NE-999 ».");
  await focused("f-numero");
  assert.equal(await win.text("#rapide-compte"), "1 pesée(s) saisie(s) depuis l’ouverture.");
  // A reader and a fast typist do not wait for the weight's box: what is typed meanwhile goes into it, and the
  // Enter typed meanwhile sends it (here refused: the animal is already weighed today).
  await driver.switchTo().activeElement().sendKeys("NE-301", Key.ENTER, "360", Key.ENTER);
  await win.waitFor("#dialog-root", "NE-301 : une pesée existe déjà à cette date.");
  assert.equal(await driver.executeScript("return document.getElementById('f-poids')?.value;"), "360");
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await win.gone("#dialog-root .dialog");
  await win.settled();
  await win.waitFor("#screen table", "352,5 kg");
});
