// The livestock register as a user builds it: a breeder, a farm, a herd, three animals with their
// parents, the assignment, an exit and a reinstatement, and every deletion its links refuse.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

async function addAnimal(fields) {
  const { page } = app;
  await page.getByRole("button", { name: "+ Nouvel animal" }).first().click();
  await app.dialog().locator("#f-identifiant").fill(fields.identifiant);
  await app.dialog().locator("#f-nom").fill(fields.nom);
  await app.dialog().locator("#f-sexe").selectOption(fields.sexe);
  await app.dialog().locator("#f-dateNaissance").fill(fields.naissance);
  if (fields.mere) await app.pick("mereId", fields.mere, fields.mere);
  if (fields.pere) await app.pick("pereId", fields.pere, fields.pere);
  await app.save("Créer la fiche");
  await app.toast("enregistré");
}

test("a breeder, a farm, a herd and three animals with their parents", async () => {
  const { page } = app;
  await app.module("Éleveurs");
  await page.getByRole("button", { name: "+ Ajouter un éleveur" }).first().click();
  await app.dialog().locator("#f-prenom").fill("Aïssa");
  await app.dialog().locator("#f-nom").fill("Maïga <b>&</b>");
  await app.save("Créer l’éleveur");
  await app.toast("Éleveur enregistré");
  assert.match(await page.locator("#screen table").innerText(), /Aïssa Maïga <b>&<\/b>/);

  await app.module("Élevages");
  await page.getByRole("button", { name: "+ Ajouter un élevage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Campement de Dakoro");
  await app.save("Créer l’élevage");
  await app.toast("Élevage enregistré");

  await app.module("Troupeaux & lots");
  await page.getByRole("button", { name: "+ Nouveau troupeau" }).first().click();
  await app.dialog().locator("#f-nom").fill("Laitières de saison sèche");
  await app.save("Enregistrer");
  await app.toast("Troupeau enregistré.");

  await app.module("Animaux");
  await addAnimal({ identifiant: "NE-001", nom: "Bella", sexe: "Femelle", naissance: "2019-04-02" });
  await addAnimal({ identifiant: "NE-002", nom: "Tigre", sexe: "Mâle", naissance: "2018-01-10" });
  await addAnimal({ identifiant: "NE-003", nom: "Kimba", sexe: "Femelle", naissance: "2023-06-15",
    mere: "NE-001 · Bella", pere: "NE-002 · Tigre" });
  const list = await page.locator("#screen table").innerText();
  assert.match(list, /♀ NE-001/);
  assert.match(list, /♂ NE-002/);

  await page.locator("tr", { hasText: "NE-003" }).getByRole("button", { name: "Fiche" }).click();
  await app.dialog().getByText("Grands-parents connus").waitFor();
  assert.match(await app.dialog().innerText(), /Mère : NE-001 · Bella/);
  await app.dialog().getByRole("button", { name: "NE-001 · Bella" }).click();
  await app.dialog().getByText(/Descendants : .*NE-003 · Kimba/).waitFor();
  await app.dialog().getByText("Fermer", { exact: true }).click();
  await app.dialog().waitFor({ state: "detached" });
});

test("the animals are assigned to the herd, one leaves and comes back", async () => {
  const { page } = app;
  await app.module("Troupeaux & lots");
  await page.locator("tr", { hasText: "Laitières" }).getByRole("button", { name: "Affecter" }).click();
  const boxes = app.dialog().locator("input[type=checkbox]");
  await boxes.first().waitFor();
  assert.equal(await boxes.count(), 3);
  for (let i = 0; i < 3; i++) await boxes.nth(i).check();
  await app.dialog().getByRole("button", { name: "Affecter 3 animal(aux)" }).click();
  await app.toast("3 animal(aux) affecté(s) à TRP-0001.");
  assert.match(await page.locator("#screen table").innerText(), /3 tête\(s\)/);

  await app.module("Animaux");
  await page.locator("tr", { hasText: "NE-003" }).getByRole("button", { name: "Sortie" }).click();
  await app.dialog().locator("select[name=statut]").selectOption("Perdu");
  await app.save("Enregistrer la sortie");
  await app.toast("Sortie enregistrée : NE-003 · Kimba (Perdu).");
  await page.locator("#filtre-statut").selectOption("Sortis");
  await page.locator("tr", { hasText: "NE-003" }).waitFor();
  await page.locator("tr", { hasText: "NE-003" }).getByRole("button", { name: "Réintégrer" }).click();
  await app.toast("Animal réintégré au cheptel.");
});

test("every deletion with links is refused with its reason", async () => {
  const { page } = app;
  await app.module("Animaux");
  await page.locator("tr", { hasText: "Bella" }).getByRole("button", { name: "Supprimer" }).click();
  await app.toast("Suppression refusée : 1 enregistrement(s) liés (santé, pesées, reproduction, descendance, ventes). Déclarez plutôt une sortie.");

  await app.module("Troupeaux & lots");
  await page.locator("tr", { hasText: "Laitières" }).getByRole("button", { name: "Supprimer" }).click();
  await app.dialog().getByRole("button", { name: "Supprimer" }).click();
  await app.toast("Suppression refusée : 3 animal(aux), 0 rotation(s), 0 soin(s) et 0 ration(s) liés.");

  await app.module("Élevages");
  await page.locator("tr", { hasText: "Dakoro" }).getByRole("button", { name: "Supprimer" }).click();
  await app.dialog().getByRole("button", { name: "Supprimer définitivement" }).click();
  await app.toast("Suppression refusée : 3 animal(aux), 1 troupeau(x) et 0 pâturage(s) rattachés");

  await app.module("Éleveurs");
  await page.locator("tr", { hasText: "Aïssa" }).getByRole("button", { name: "Supprimer" }).click();
  await app.dialog().getByRole("button", { name: "Supprimer définitivement" }).click();
  await app.toast("Suppression refusée : 1 élevage(s) rattaché(s) à cet éleveur");
});
