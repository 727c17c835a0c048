// The restore path in the real window, end to end, for the desktop smoke test: a breeder, a backup, a change
// after it, the backup chosen in the settings and confirmed, then the page reloaded by itself with the breeder
// back and the change gone. The window is driven through WebKitWebDriver (`--automatisation`); a crash of the
// window during the restore ends its session and fails here. Exits 0 when all went as expected.
// Usage (under a display): ORNAKI_BIN=path/to/ornaki-bovara node tests/desktop/restore_check.mjs
import { startWindow } from "../window/harness.mjs";

async function addBreeder(win, prenom, nom) {
  await win.module("Éleveurs");
  await win.click("button", "+ Ajouter un éleveur");
  await win.type("#dialog-root #f-prenom", prenom);
  await win.type("#dialog-root #f-nom", nom);
  await win.save("Créer l’éleveur");
  await win.toast("Éleveur enregistré");
}

const win = await startWindow();
let failure = null;
try {
  await addBreeder(win, "Aïssa", "Avant la sauvegarde");
  await win.module("Paramètres");
  await win.click("#sauvegardes button", "💾 Sauvegarder maintenant");
  await win.waitFor("#sauvegardes .backup-message", "Sauvegarde terminée");
  const written = (await win.text("#sauvegardes .backup-message")).match(/« (.+) »/)?.[1];
  if (!written) throw new Error("no backup file named");
  await addBreeder(win, "Moussa", "Après la sauvegarde");

  await win.module("Paramètres");
  await (await win.waitFor("#sauvegardes [data-backup-file]")).sendKeys(written);
  await win.waitFor("#sauvegardes .backup-confirm", "Contrôle d'intégrité : ✓ fichier complet et non modifié");
  await win.click("#sauvegardes button", "Remplacer mes données par cette sauvegarde");
  await win.waitFor("#sauvegardes", "Restauration terminée");
  await win.until(async () => win.driver.executeScript("return !document.querySelector('#sauvegardes');"),
    "the page did not reload after the restore");
  await win.waitFor("#nav .nav-item");
  await win.gone("#splash");
  await win.settled();
  await win.module("Éleveurs");
  await win.waitFor("#screen table", "Avant la sauvegarde");
  if ((await win.text("#screen table")).includes("Après la sauvegarde"))
    throw new Error("the breeder added after the backup is still there after the restore");
} catch (error) {
  failure = error;
  console.log(win.output().split("\n").slice(-20).join("\n"));
} finally {
  await win.picture("restauration-smoke");
  await win.close();
}
if (failure) {
  console.log(`restore: ${failure.message}`);
  process.exit(1);
}
console.log("restore: backup, restore and data back after the reload");
