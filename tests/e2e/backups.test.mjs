// Backups in the browser: the backup arrives as a download, the downloaded file is chosen again, checked,
// confirmed, and the application reloads with that data; a damaged file is refused with its message.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

test("a backup downloaded, then restored over later changes", async () => {
  const { page } = app;
  await app.module("Paramètres");
  const section = page.locator("#sauvegardes");
  await section.getByText("Aucune sauvegarde").waitFor();

  const [download] = await Promise.all([
    page.waitForEvent("download"),
    section.getByRole("button", { name: "💾 Sauvegarder maintenant" }).click(),
  ]);
  assert.match(download.suggestedFilename(), /^sauvegarde-elevage-\d{4}-\d{2}-\d{2}-\d{6}\.json$/);
  const file = path.join(app.dataHome, download.suggestedFilename());
  await download.saveAs(file);
  await section.getByText(/^Sauvegarde terminée : \d+ enregistrement\(s\) dans « Téléchargements du navigateur \/ /).waitFor();
  assert.ok(readFileSync(file, "utf8").startsWith('{"format":"ornaki-sauvegarde"'));

  // A damaged copy is refused; nothing is offered for confirmation.
  const damaged = path.join(app.dataHome, "abimee.json");
  writeFileSync(damaged, readFileSync(file, "utf8").replace('"ornaki-elevage-', '"ornaki-elevagf-'));
  await section.locator("[data-backup-file]").setInputFiles(damaged);
  await section.getByText("Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.").waitFor();
  assert.equal(await section.locator(".backup-confirm").count(), 0);

  // The page posts the chosen file itself: a copy removed between its check and the confirmation cannot be
  // sent, which is said in French, and nothing is replaced.
  const copy = path.join(app.dataHome, "copie.json");
  copyFileSync(file, copy);
  await section.locator("[data-backup-file]").setInputFiles(copy);
  await section.getByText("Contrôle d'intégrité : ✓ fichier complet et non modifié").waitFor();
  rmSync(copy);
  await section.getByRole("button", { name: "Remplacer mes données par cette sauvegarde" }).click();
  await section.locator(".backup-progress", { hasText: "Le fichier n’a pas pu être lu" }).waitFor();
  await section.getByRole("button", { name: "Annuler" }).click();

  // Change the structure after the backup, then restore it: the name saved before comes back.
  await page.getByRole("button", { name: "Modifier ma structure" }).click();
  await page.locator("#dialog-root #f-nom").fill("Nom changé après la sauvegarde");
  await page.locator("#dialog-root").getByRole("button", { name: "Enregistrer" }).click();
  await page.locator("#workspace", { hasText: "Nom changé après la sauvegarde" }).waitFor();

  await page.locator("#dialog-root #f-nom").waitFor({ state: "detached" });

  // The section is drawn again by the structure save; a choice made while it is replaced is made again.
  const question = section.getByText("Restaurer cette sauvegarde ?");
  await section.locator("[data-backup-file]").setInputFiles(file);
  try {
    await question.waitFor({ timeout: 10000 });
  } catch {
    await section.locator("[data-backup-file]").setInputFiles(file);
    await question.waitFor();
  }
  await section.getByText("Contrôle d'intégrité : ✓ fichier complet et non modifié").waitFor();
  const [safety] = await Promise.all([
    page.waitForEvent("download"),
    section.getByRole("button", { name: "Remplacer mes données par cette sauvegarde" }).click(),
  ]);
  assert.match(safety.suggestedFilename(), /^avant-restauration-elevage-/);
  await section.getByText("Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…").waitFor();
  await page.waitForEvent("load");
  await page.locator("#workspace", { hasText: "Coopérative d'éleveurs pilote" }).waitFor();
});
