// Land as a user keeps it: two pastures, then a herd that enters the first, is transferred to the second,
// is refused on the pasture it already grazes (the form keeps what was typed), and leaves.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

// The first row naming it: on the rotation screen, the pasture table comes before the history.
const row = (text) => app.page.locator("#screen tbody tr", { hasText: text }).first();
// Types `text` in the entry form's lookup box `name` and picks its first match with the keyboard.
async function choose(name, text) {
  const box = await app.typeInLookup(name, text);
  await app.dialog().getByRole("option", { name: text }).first().waitFor();
  await app.settled();
  await box.press("ArrowDown");
  await box.press("Enter");
  await app.page.waitForFunction((id) => document.getElementById(id)?.value !== "", `f-${name}`);
  await app.settled();
}

async function addPasture(nom, superficie, capacite) {
  const { page } = app;
  await page.getByRole("button", { name: "+ Nouveau pâturage" }).first().click();
  await app.dialog().locator("#f-nom").fill(nom);
  await app.dialog().locator("#f-superficie").fill(superficie);
  await app.dialog().locator("#f-capaciteUBT").fill(capacite);
  await app.save("Enregistrer");
  await page.locator("#paturages-message", { hasText: "Enregistrement effectué." }).waitFor();
  await app.settled();
}

test("a herd enters a pasture, is transferred, and leaves", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Maïga");
  await app.save("Créer l’éleveur");
  await app.toast("Éleveur enregistré");
  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await app.save("Créer l’élevage");
  await app.toast("Élevage enregistré");
  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Zébus <b>gras</b>");
  await app.save("Enregistrer");
  await app.toast("Troupeau enregistré.");

  await app.module("Pâturages & enclos");
  await page.getByText("Aucun pâturage enregistré").waitFor();
  // A latitude without longitude is refused in the status line; the form keeps what was typed.
  await page.getByRole("button", { name: "+ Nouveau pâturage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Mare <i>A</i>");
  await app.dialog().locator("#f-superficie").fill("12");
  await app.dialog().locator("#f-latitude").fill("14,2");
  await app.dialog().getByRole("button", { name: "Enregistrer" }).click();
  await page.locator("#paturages-message", { hasText: "Coordonnées GPS invalides" }).waitFor();
  assert.equal(await app.dialog().locator("#f-nom").inputValue(), "Mare <i>A</i>");
  await app.dialog().locator("#f-latitude").fill("");
  await app.save("Enregistrer");
  await page.locator("#paturages-message", { hasText: "Enregistrement effectué." }).waitFor();
  await app.settled();
  await addPasture("Bas-fond de Tagriss", "30", "50");
  assert.match(await row("Mare <i>A</i>").innerText(), /Disponible\s*Jamais occupé/);

  await app.module("Rotation des pâturages");
  await row("Mare <i>A</i>").getByRole("button", { name: "Faire entrer" }).click();
  await app.dialog().getByText("Entrée d’un troupeau").waitFor();
  assert.match(await app.dialog().locator("#f-troupeauId-texte").inputValue(), /TRP-0001 · Zébus <b>gras<\/b>/);
  await app.save("Enregistrer l’entrée");
  await app.toast("Zébus <b>gras</b> entre sur Mare <i>A</i>.");
  assert.match(await row("Mare <i>A</i>").innerText(), /Occupé/);

  // Every herd grazes: the form starts without one.
  await page.getByRole("button", { name: "+ Entrée d’un troupeau" }).first().click();
  assert.equal(await app.dialog().locator("#f-troupeauId").inputValue(), "");
  await choose("troupeauId", "TRP-0001");
  await choose("paturageId", "Bas-fond de Tagriss");
  await app.save("Enregistrer l’entrée");
  await app.toast("(sortie automatique du pâturage précédent)");
  assert.match(await row("Mare <i>A</i>").innerText(), /En repos/);
  assert.match(await page.locator("#screen").innerText(), /Transfert vers PAT-0002/);

  // The herd cannot enter the pasture it grazes: the form stays open with what was typed.
  await page.getByRole("button", { name: "+ Entrée d’un troupeau" }).first().click();
  await choose("troupeauId", "TRP-0001");
  await choose("paturageId", "Bas-fond de Tagriss");
  await app.dialog().locator("#f-observations").fill("berger présent");
  await app.dialog().getByRole("button", { name: "Enregistrer l’entrée" }).click();
  await app.toast("Ce troupeau occupe déjà ce pâturage.");
  assert.equal(await app.dialog().locator("#f-observations").inputValue(), "berger présent");
  await app.dialog().getByRole("button", { name: "Annuler" }).click();
  await app.dialog().waitFor({ state: "detached" });

  await row("Bas-fond de Tagriss").getByRole("button", { name: "Sortie TRP-0001" }).click();
  await app.dialog().getByText("Pâturage : Bas-fond de Tagriss · entrée le").waitFor();
  await app.save("Enregistrer la sortie");
  await app.toast("Sortie enregistrée · Bas-fond de Tagriss au repos jusqu’au");
  assert.match(await page.locator("#screen").innerText(), /Historique des occupations \(2\)/);
  assert.match(await row("Bas-fond de Tagriss").innerText(), /En repos/);
});
