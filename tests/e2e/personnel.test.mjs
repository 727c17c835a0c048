// The staff screen as a user keeps it: two employees, a duplicate number refused with the form kept, an edit
// whose number stays, a search and a status filter, then attendance recorded day by day, a second entry for
// the same day refused, and an entry deleted after confirming in its row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

const card = (label) =>
  app.page
    .locator(".card")
    .filter({ has: app.page.locator(".card-label", { hasText: new RegExp(`^${label}$`) }) })
    .locator(".card-value");
const staffForm = () => app.page.locator("#ressources-humaines-formulaire");
const logForm = () => app.page.locator("#ressources-humaines-presences-formulaire");
const staffRows = () => app.page.locator("#ressources-humaines-lignes tr");
const logRows = () => app.page.locator("#ressources-humaines-presences-lignes tr");

async function addEmployee({ matricule, nom, fonction, statut = "Actif" }) {
  await staffForm().locator("#f-matricule").fill(matricule);
  await staffForm().locator("#f-nom").fill(nom);
  await staffForm().locator("#f-fonction").fill(fonction);
  await staffForm().locator("#f-statut").selectOption(statut);
  await staffForm().getByRole("button", { name: "Enregistrer l'employé" }).click();
  await app.settled();
}

test("employees are created, edited and filtered, and their attendance is kept day by day", async () => {
  const { page } = app;
  await app.module("Ressources humaines");
  await page.getByText("Aucun employé enregistré pour le moment.").waitFor();

  await addEmployee({ matricule: "MAT-2026-001", nom: "Issa <b>Garba</b>", fonction: "Berger" });
  await addEmployee({ matricule: "MAT-2026-002", nom: "Awa Souley", fonction: "Trayeuse", statut: "En congé" });
  assert.equal(await card("Effectif total").innerText(), "2");
  assert.equal(await card("En congé").innerText(), "1");
  assert.match(await staffRows().first().innerText(), /Issa <b>Garba<\/b>/);

  // The same number in lower case is refused and the form keeps what was typed.
  await addEmployee({ matricule: "mat-2026-001", nom: "Moussa Djibo", fonction: "Gardien" });
  await page.getByText("Ce matricule existe déjà.", { exact: false }).waitFor();
  assert.equal(await staffForm().locator("#f-nom").inputValue(), "Moussa Djibo");

  // Editing: the number is greyed and kept.
  await staffRows().filter({ hasText: "Awa Souley" }).getByRole("button", { name: "Modifier" }).click();
  await staffForm().getByText("Modifier la fiche du personnel").waitFor();
  assert.equal(await staffForm().locator("#f-matricule").isDisabled(), true);
  await staffForm().locator("#f-statut").selectOption("Actif");
  await staffForm().getByRole("button", { name: "Enregistrer les modifications" }).click();
  await staffForm().getByText("Nouvelle fiche du personnel").waitFor();
  assert.equal(await card("Employés actifs").innerText(), "2");
  assert.match(await staffRows().filter({ hasText: "Awa Souley" }).innerText(), /MAT-2026-002/);

  await page.locator("#screen input[name=recherche]").fill("souley");
  await staffRows().filter({ hasText: "Garba" }).waitFor({ state: "detached" });
  await page.locator("#screen input[name=recherche]").fill("");
  await staffRows().filter({ hasText: "Garba" }).waitFor();
  await page.locator("#filtre-filtreStatut").selectOption("En congé");
  await page.getByText("Aucun résultat").waitFor();
  await page.locator("#filtre-filtreStatut").selectOption("Tous");
  await staffRows().filter({ hasText: "Awa Souley" }).waitFor();

  // Attendance: employee, date and status stay chosen for the next entry.
  // The employee is picked in its lookup box: typed, then the match taken with the keyboard.
  const employee = await app.typeInLookup("employe", "mat-2026-001", logForm());
  await logForm().getByRole("option", { name: /— MAT-2026-001$/ }).waitFor();
  await app.settled();
  await employee.press("ArrowDown");
  await employee.press("Enter");
  await page.waitForFunction(() => document.getElementById("f-employe")?.value === "MAT-2026-001");
  await logForm().locator("#f-date").fill("2026-03-10");
  await logForm().locator("#f-observation").fill("Arrivé tôt");
  await logForm().getByRole("button", { name: "Enregistrer la présence" }).click();
  await logRows().filter({ hasText: "Arrivé tôt" }).waitFor();
  assert.equal(await logForm().locator("#f-employe").inputValue(), "MAT-2026-001");
  assert.equal(await logForm().locator("#f-observation").inputValue(), "");
  await logForm().getByRole("button", { name: "Enregistrer la présence" }).click();
  await page.getByText("Une présence existe déjà pour cet employé à cette date.").waitFor();

  await logForm().locator("#f-date").fill("2026-03-11");
  await logForm().locator("#f-presence").selectOption("Absent");
  await logForm().getByRole("button", { name: "Enregistrer la présence" }).click();
  await logRows().filter({ hasText: "2026-03-11" }).waitFor();
  assert.equal(await card("Présences enregistrées").innerText(), "2");

  const row = logRows().filter({ hasText: "2026-03-10" });
  await row.getByRole("button", { name: "Supprimer" }).click();
  await row.getByRole("button", { name: "Annuler" }).click();
  await row.getByRole("button", { name: "Supprimer" }).click();
  await row.getByRole("button", { name: "Confirmer la suppression" }).click();
  await row.waitFor({ state: "detached" });
  assert.equal(await card("Présences enregistrées").innerText(), "1");
  assert.match(await logRows().first().innerText(), /Issa <b>Garba<\/b>\s+MAT-2026-001\s+Absent/);

  // Everything is still there after a restart.
  await app.restart();
  await app.module("Ressources humaines");
  assert.equal(await card("Effectif total").innerText(), "2");
  assert.equal(await logRows().count(), 1);
});

test("a change in one register keeps what is typed in the other's form", async () => {
  const { page } = app;
  await app.module("Ressources humaines");
  // Typed in the attendance form, then an employee saved: the entry stays as typed, the new employee offered.
  await logForm().locator("#f-date").fill("2026-04-01");
  await logForm().locator("#f-observation").fill("En retard");
  await logForm().locator("#f-presence").selectOption("Congé");
  await addEmployee({ matricule: "MAT-2026-003", nom: "Moussa Djibo", fonction: "Gardien" });
  await staffRows().filter({ hasText: "Moussa Djibo" }).waitFor();
  assert.equal(await logForm().locator("#f-observation").inputValue(), "En retard");
  assert.equal(await logForm().locator("#f-date").inputValue(), "2026-04-01");
  assert.equal(await logForm().locator("#f-presence").inputValue(), "Congé");
  // The new employee is offered in the attendance form's lookup box.
  await app.typeInLookup("employe", "mat-2026-003", logForm());
  await logForm().getByRole("option", { name: /— MAT-2026-003$/ }).waitFor();

  // Typed in the employee form, then an entry saved and another deleted: the employee form stays as typed.
  await staffForm().locator("#f-matricule").fill("MAT-2026-004");
  await staffForm().locator("#f-nom").fill("Zara Hamani");
  await app.typeInLookup("employe", "mat-2026-003", logForm());
  await app.settled();
  await logForm().getByRole("option", { name: /— MAT-2026-003$/ }).click();
  await page.waitForFunction(() => document.getElementById("f-employe")?.value === "MAT-2026-003");
  await logForm().getByRole("button", { name: "Enregistrer la présence" }).click();
  await logRows().filter({ hasText: "En retard" }).waitFor();
  assert.equal(await logForm().locator("#f-observation").inputValue(), "");
  assert.equal(await staffForm().locator("#f-matricule").inputValue(), "MAT-2026-004");
  assert.equal(await staffForm().locator("#f-nom").inputValue(), "Zara Hamani");
  const row = logRows().filter({ hasText: "En retard" });
  await row.getByRole("button", { name: "Supprimer" }).click();
  await row.getByRole("button", { name: "Confirmer la suppression" }).click();
  await row.waitFor({ state: "detached" });
  assert.equal(await staffForm().locator("#f-nom").inputValue(), "Zara Hamani");
});
