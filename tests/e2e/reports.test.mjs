// Reports in the browser: a CSV download read back (byte-order mark, ";", a formula guarded), a PDF download
// rendered to a picture, and a report whose row cannot fit a page refused with its message.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import path from "node:path";
import { startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp();
  await app.open();
});
after(async () => app && (await app.close()));

async function addOperation({ type, libelle, montant }) {
  await app.page.getByRole("button", { name: "+ Nouvelle opération" }).first().click();
  await app.dialog().locator("#f-type").selectOption(type);
  await app.dialog().locator("#f-libelle").fill(libelle);
  await app.dialog().locator("#f-montant").fill(montant);
  await app.save("Créer l’opération");
}

// The message box that follows an export.
async function message(text) {
  for (let i = 0; i < 100 && !app.messages.includes(text); i++) await app.page.waitForTimeout(50);
  assert.ok(app.messages.includes(text), `message attendu : ${text} ; reçus : ${app.messages.join(" | ")}`);
}

function reportCard(title) {
  return app.page.locator(".report-card").filter({ has: app.page.locator(".report-title", { hasText: new RegExp(`^${title}$`) }) });
}

async function download(card, button) {
  const [file] = await Promise.all([app.page.waitForEvent("download"), card.getByRole("button", { name: button }).click()]);
  const saved = path.join(app.dataHome, file.suggestedFilename());
  await file.saveAs(saved);
  return { name: file.suggestedFilename(), saved };
}

test("the finance report as a CSV and as a PDF, then a row too tall for a page", async () => {
  const { page } = app;
  await app.module("Finances");
  await addOperation({ type: "Recette", libelle: "=1+1 « lait »", montant: "15000" });
  await addOperation({ type: "Dépense", libelle: "Foin \"50 kg\"", montant: "4000" });

  await app.module("Rapports");
  await page.getByRole("heading", { name: "Rapports & exports" }).waitFor();
  const balance = page.locator(".card").filter({ has: page.locator(".card-label", { hasText: /^Solde$/ }) });
  assert.match(await balance.locator(".card-value").innerText(), /^11\s000$/);
  const finances = reportCard("Finances");
  assert.match(await finances.innerText(), /Solde : 11\s000 FCFA\./);

  const csv = await download(finances, "Finances : CSV");
  assert.equal(csv.name, "finances-elevage.csv");
  const bytes = readFileSync(csv.saved);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString("utf8").split("\r\n");
  assert.equal(lines[0], '"Code";"Date";"Type";"Libellé";"Catégorie";"Montant";"Paiement"');
  assert.equal(lines.length, 3);
  // Newest first, as the register keeps them.
  assert.match(lines[1], /^"FIN-0002";"\d{4}-\d{2}-\d{2}";"Dépense";"Foin ""50 kg""";/);
  assert.match(lines[2], /^"FIN-0001";"\d{4}-\d{2}-\d{2}";"Recette";"'=1\+1 « lait »";/);
  await message("CSV enregistré : Téléchargements du navigateur / finances-elevage.csv");

  const pdf = await download(finances, "Finances : PDF");
  assert.equal(pdf.name, "finances-elevage.pdf");
  assert.equal(readFileSync(pdf.saved).subarray(0, 5).toString("latin1"), "%PDF-");
  const picture = path.join(app.dataHome, "page");
  execFileSync("pdftoppm", ["-png", "-r", "40", "-singlefile", pdf.saved, picture]);
  assert.ok(statSync(picture + ".png").size > 1000, "the first page renders to a picture");
  const words = execFileSync("pdftotext", ["-layout", pdf.saved, "-"]).toString("utf8");
  assert.match(words, /Rapport financier/);
  assert.match(words, /Solde : 11 000 FCFA/);
  await message("PDF enregistré : Téléchargements du navigateur / finances-elevage.pdf");

  // A label of one endless word cannot fit a page: the export is refused and nothing is downloaded.
  await app.module("Finances");
  await addOperation({ type: "Dépense", libelle: "W".repeat(1500), montant: "1" });
  await app.module("Rapports");
  let downloads = 0;
  page.on("download", () => downloads++);
  await reportCard("Finances").getByRole("button", { name: "Finances : PDF" }).click();
  await message("Impossible d'exporter le PDF : Error: Une ligne du rapport est trop longue pour une page PDF.");
  await app.settled();
  assert.equal(downloads, 0);
  assert.ok(await reportCard("Finances").getByRole("button", { name: "Finances : PDF" }).isEnabled(),
    "the buttons are usable again once the answer came");
});
