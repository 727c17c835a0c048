// A spreadsheet of animals imported through the page (upload, preview with a refused row, confirmation,
// the animals found in the list), then a run of rapid weighings driven by the keyboard alone, as an ear-tag
// reader types.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

const FARMS = JSON.stringify([{ id: "e1", code: "ELG-0001", nom: "Ferme de Kollo" }]);

let app;
before(async () => {
  app = await startApp({ stored: { "ornaki-elevage-elevages-v1": FARMS } });
  await app.open();
});
after(async () => app && (await app.close()));

test("an import from a spreadsheet: preview, one refused row, confirmation", async () => {
  const { page } = app;
  await app.module("Animaux");
  await page.getByRole("button", { name: "Importer" }).click();
  // Windows-1252 as a French spreadsheet writes it: "Espèce", "Mère", "Élevage" in single bytes.
  const text = "N° boucle;N° électronique;Espèce;Sexe;Date de naissance;Mère;Élevage\r\n" +
    "NE-201;250 268500000201;Bovin;F;12/01/2023;NE-200;ELG-0001\r\n" +
    "NE-200;;Bovin;F;03/05/2019;;ELG-0001\r\n" +
    "NE-202;;Bovin;M;01/01/2024;;ELG-0099\r\n";
  const bytes = Buffer.from([...text].map((c) => ({ "°": 0xB0, "é": 0xE9, "è": 0xE8, "É": 0xC9 })[c] ?? c.charCodeAt(0)));
  await app.dialog().locator("[data-import-file]").setInputFiles({ name: "animaux.csv", mimeType: "text/csv", buffer: bytes });
  await app.dialog().getByText("2 ajout(s) · 0 mise(s) à jour · 1 ligne(s) refusée(s)").waitFor();
  await app.dialog().getByText("Fichier lu : Windows-1252, séparateur « ; », 3 ligne(s).").waitFor();
  assert.equal(await app.dialog().locator(".import-refused").count(), 1);
  assert.match(await app.dialog().locator(".import-refused").innerText(), /Élevage inconnu : « ELG-0099 »/);
  assert.equal(await app.dialog().locator("#f-col1").inputValue(), "numeroElectronique");

  await app.dialog().getByRole("button", { name: "Confirmer l’import" }).click();
  await app.dialog().waitFor({ state: "detached" });
  await page.getByText("Import terminé : 2 animal(aux) ajouté(s), 0 mis à jour, 1 ligne(s) refusée(s) non importée(s).").waitFor();
  await app.settled();
  const list = await page.locator("#screen table").innerText();
  assert.match(list, /NE-200/);
  assert.match(list, /NE-201/);
  assert.doesNotMatch(list, /NE-202/);
  // Found by its electronic number in the list's search, as a reader would type it.
  await page.locator("#screen input[name=recherche]").fill("250268500000201");
  await page.waitForFunction(() => document.querySelectorAll("#screen table tbody tr").length === 1);
  assert.match(await page.locator("#screen table tbody").innerText(), /NE-201/);
});

test("rapid weighings with the keyboard alone", async () => {
  const { page } = app;
  await app.module("Pesées");
  await page.getByRole("button", { name: "Saisie rapide" }).focus();
  await page.keyboard.press("Enter");
  const number = app.dialog().locator("#f-numero");
  await number.waitFor();
  await page.waitForFunction(() => document.activeElement?.id === "f-numero");
  await app.settled();

  await page.keyboard.type("250 268500000201");
  await page.keyboard.press("Enter");
  await app.dialog().locator("#f-poids").waitFor();
  await page.waitForFunction(() => document.activeElement?.id === "f-poids");
  await app.settled();
  await page.keyboard.type("352,5");
  await page.keyboard.press("Enter");
  await app.dialog().getByText("NE-201 : 352,5 kg enregistré.").waitFor();
  await page.waitForFunction(() => document.activeElement?.id === "f-numero");
  await app.settled();
  await app.dialog().getByText("1 pesée(s) saisie(s) depuis l’ouverture.").waitFor();

  await page.keyboard.type("NE-200");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement?.id === "f-poids");
  await app.settled();
  await page.keyboard.type("410");
  await page.keyboard.press("Enter");
  await app.dialog().getByText("2 pesée(s) saisie(s) depuis l’ouverture.").waitFor();

  // An unknown number says so and stays in its box, selected, so the next scan replaces it.
  await page.keyboard.type("999000000000999");
  await page.keyboard.press("Enter");
  await app.dialog().getByText("Numéro inconnu : « 999000000000999 ». Aucun animal ne le porte.").waitFor();
  await page.waitForFunction(() => document.activeElement?.id === "f-numero" &&
    document.activeElement.selectionStart === 0 && document.activeElement.selectionEnd === 15);
  await app.dialog().getByText("2 pesée(s) saisie(s) depuis l’ouverture.").waitFor();

  // Escape closes it; the screen shows the weighings made.
  await page.keyboard.press("Escape");
  await app.dialog().waitFor({ state: "detached" });
  await app.settled();
  const list = await page.locator("#screen table").innerText();
  assert.match(list, /352,5 kg/);
  assert.match(list, /410,0 kg|410 kg/);
});

test("rapid interventions: the campaign typed once, then number, Enter, Enter", async () => {
  const { page } = app;
  await app.module("Santé");
  await page.getByRole("button", { name: "Saisie rapide" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement?.id === "f-numero");
  await app.settled();
  await app.dialog().locator("#f-motif").fill("PPCB");
  await app.dialog().locator("#f-produit").fill("Pastovax");
  await app.dialog().locator("#f-numero").focus();
  for (const [number, count] of [["NE-201", 1], ["250 268500000201", 2]]) {
    await page.keyboard.type(number);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.id === "f-motif");
    await app.settled();
    await page.keyboard.press("Enter");
    await app.dialog().getByText(`${count} intervention(s) saisie(s) depuis l’ouverture.`).waitFor();
    await page.waitForFunction(() => document.activeElement?.id === "f-numero");
  await app.settled();
  }
  assert.equal(await app.dialog().locator("#f-produit").inputValue(), "Pastovax", "the campaign stays");
  await page.keyboard.press("Escape");
  await app.dialog().waitFor({ state: "detached" });
  await app.settled();
  assert.match(await page.locator("#screen").innerText(), /Pastovax/);
});
