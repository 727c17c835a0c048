// Production as a user records it: a milk production saved with its breeder and farm, entered into stock
// after the confirmation box, its row then showing the batch, and the batch listed on the stocks screen with
// its "Entrée" movement; then that milk, kept as feed for the calves, distributed to a herd out of the batch.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

test("a milk production enters stock and appears on the stocks screen", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Maïga");
  await app.save("Créer l’éleveur");
  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Ferme de Kollo");
  await app.save("Créer l’élevage");

  await app.module("Lait, viande, laine, œufs"); // "Production" alone would match "Reproduction" first
  await page.getByText("Aucune production enregistrée").waitFor();
  await page.getByRole("button", { name: "+ Nouvelle production" }).first().click();
  // The form opens on the first breeder and its farm; choosing eggs sets the unit, milk sets it back.
  const choose = async (product, unit) => {
    await app.dialog().locator("#f-produit").selectOption(product);
    await app.settled();
    assert.equal(await app.dialog().locator("#f-unite").inputValue(), unit);
  };
  await choose("Œufs", "unités");
  await choose("Lait", "litres");
  await app.dialog().locator("#f-quantite").fill("0");
  await app.dialog().getByRole("button", { name: "Créer la production" }).click();
  await app.toast("Production invalide : contrôlez les quantités et le rattachement éleveur/élevage");
  await app.dialog().locator("#f-quantite").fill("42.5");
  await app.dialog().locator("#f-prixUnitaire").fill("300");
  await app.save("Créer la production");
  await app.toast("Production enregistrée");

  const row = page.locator("#screen tr", { hasText: "PRD-0001" });
  assert.match(await row.innerText(), /42,5 litres/);
  // The harness accepts the confirmation box and keeps its text.
  await row.getByRole("button", { name: "+ Entrer en stock" }).click();
  await app.toast("Entrée en stock STK-0001 enregistrée");
  assert.match(app.messages.at(-1), /^Entrer 42\.5 litres de PRD-0001 dans un nouveau lot de stock \?/);
  await row.getByText("✓ STK-0001").waitFor();
  assert.ok(await row.getByRole("button", { name: "Modifier" }).isDisabled());

  await app.module("Stocks");
  const batch = page.locator("#screen tr", { hasText: "STK-0001" }).first();
  assert.match(await batch.innerText(), /Lait/);
  assert.match(await batch.innerText(), /42,5 litres/);
  assert.match(await batch.innerText(), /Laiterie \/ chambre froide/);
  await page.getByText("Historique des mouvements (1)").waitFor();
  assert.match(
    await page.locator("#stocks-mouvements").innerText(),
    /Production PRD-0001 — entrée initiale du lot/,
  );
});

test("the milk entered into stock is distributed to a herd as a ration", async () => {
  const { page } = app;
  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Veaux de l’année");
  await app.save("Enregistrer");
  await app.toast("Troupeau enregistré.");

  // The batch becomes feed: only "Aliment" articles are offered for rations.
  await app.module("Stocks");
  await page.locator("#stocks-lignes tr", { hasText: "STK-0001" }).getByRole("button", { name: "Modifier" }).click();
  await app.dialog().locator("#f-categorie").selectOption("Aliment");
  await app.save("Enregistrer les modifications");
  await app.toast("Fiche article modifiée");

  await app.module("Alimentation");
  await page.getByRole("button", { name: "+ Distribuer une ration" }).first().click();
  await app.dialog().locator("#f-quantite").fill("50");
  await app.dialog().getByRole("button", { name: "Distribuer et sortir du stock" }).click();
  await app.toast("Ration refusée : troupeau, aliment ou quantité invalide (stock insuffisant ?)");
  await app.dialog().locator("#f-quantite").fill("12.5");
  await app.save("Distribuer et sortir du stock");
  await app.toast("Ration ALI-0001 distribuée · sortie de stock enregistrée");
  assert.match(await page.locator("#screen").innerText(), /30 litres/);

  await app.module("Stocks");
  assert.match(await page.locator("#stocks-lignes tr", { hasText: "STK-0001" }).innerText(), /30 litres/);
  await page.getByText("Historique des mouvements (2)").waitFor();
  assert.match(await page.locator("#stocks-mouvements").innerText(), /Ration TRP-0001 · Veaux de l’année/);
});
