// The veterinary cabinet followed by the health register in the browser: a herd treatment names its product
// and dose, the form tells what is left and what it still covers, the save takes dose × animals out of the
// stock, and the stock history leads back to the intervention. Then the herd's tag sheets are offered.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

const farm = { id: "e1", code: "ELV-0001", nom: "Campement de Tanout" };
const herd = { id: "h1", code: "TRP-0001", nom: "Troupeau du puits", espece: "Bovin", elevageId: "e1", statut: "Actif" };
const animal = (id, identifiant) => ({
  id, code: `ANI-${id}`, identifiant, nom: "", espece: "Bovin", race: "", sexe: "Femelle",
  dateNaissance: "2020-01-01", troupeauId: "h1", elevageId: "e1", statut: "Présent",
});
const article = {
  id: "s1", code: "STK-0001", produit: "Oxytétracycline 20 %", categorie: "Vétérinaire", quantite: 1, unite: "litres",
  emplacement: "Pharmacie vétérinaire", seuilAlerte: 0, observations: "", createdAt: "2025-01-01T08:00:00.000Z",
};

let app;
before(async () => {
  app = await startApp({
    stored: {
      "ornaki-elevage-elevages-v1": JSON.stringify([farm]),
      "ornaki-elevage-troupeaux-v1": JSON.stringify([herd]),
      "ornaki-elevage-animaux-v1": JSON.stringify([animal("a1", "NE-201"), animal("a2", "NE-202")]),
      "ornaki-elevage-stocks-v1": JSON.stringify([article]),
      "ornaki-elevage-stock-mouvements-v1": "[]",
    },
  });
  await app.open();
});
after(async () => app && (await app.close()));

test("a herd treatment draws its product and the stock history leads back to it", async () => {
  const { page } = app;
  await app.module("Santé");
  await page.getByRole("button", { name: "+ Nouvelle intervention" }).first().click();
  const form = app.dialog();
  await form.locator("#f-type").selectOption("Traitement");
  await form.locator("#f-cout").fill("0");
  await form.locator("#f-stockId").selectOption("s1");
  await form.locator("#f-uniteDose").waitFor();
  await form.locator("#f-doseParAnimal").fill("100");
  await form.locator("#f-doseParAnimal").press("Tab");
  await page.locator("#sante-pharmacie", { hasText: "couvre encore 5 traitement(s)" }).waitFor();
  assert.match(await page.locator("#sante-pharmacie").innerText(), /Stock restant : 1 litres/);
  await app.save("Enregistrer");
  await app.toast("Sortie de stock : 0,2 litres.");

  await app.module("Stocks");
  const row = page.locator("#stocks-mouvements tr", { hasText: "Santé SAN-0001" });
  await row.waitFor();
  assert.match(await row.innerText(), /Sortie/);
  assert.match(await page.locator("#screen").innerText(), /0,8 litres/);
  await row.getByRole("button", { name: /Santé SAN-0001/ }).click();
  await app.dialog().getByText("Modifier l’intervention").waitFor();
});

test("the herd's tag sheets are offered as a PDF", async () => {
  const { page } = app;
  await page.keyboard.press("Escape");
  await app.module("Troupeaux & lots");
  await page.locator("tr", { hasText: "Troupeau du puits" }).getByRole("button", { name: "Étiquettes" }).click();
  await app.dialog().getByText("2 étiquette(s) pour les animaux présents de TRP-0001 · Troupeau du puits").waitFor();
  await app.dialog().locator("#f-planche").selectOption("2x7");
  const download = page.waitForEvent("download");
  await app.dialog().getByRole("button", { name: "Créer le PDF" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "etiquettes-elevage.pdf");
});
