// The GIS map as a user works it: a pasture placed by GPS, a base-map pack and a contour imported from files,
// zoom to both limits with the buttons and the wheel (the page never scrolls), a drag, and the cost of a wheel
// step and of a drag frame read from the browser's performance timeline (reported, not asserted).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startApp } from "./harness.mjs";

let app, files;
before(async () => {
  app = await startApp();
  await app.open();
  files = mkdtempSync(path.join(tmpdir(), "ornaki-carte-"));
});
after(async () => {
  if (app) await app.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const feature = (properties, type, coordinates) => ({ type: "Feature", properties, geometry: { type, coordinates } });

function writeFile(name, value) {
  const file = path.join(files, name);
  writeFileSync(file, typeof value === "string" ? value : JSON.stringify(value));
  return file;
}

// The cost of wheel steps and drag frames over the map's centre, each up to the frame after it is painted, read
// from the browser's performance timeline (`rounds` of each, a pause between them so the view settles).
function frameCosts(page, rounds) {
  return page.evaluate(async (rounds) => {
    const svg = document.getElementById("carte-svg");
    const r = svg.getBoundingClientRect();
    const at = { clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, bubbles: true, cancelable: true };
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const pause = () => new Promise((resolve) => setTimeout(resolve, 2500));
    const wheel = [], drag = [];
    for (let i = 0; i < rounds; i++) {
      if (i) await pause();
      performance.mark("carte-roue-debut");
      svg.dispatchEvent(new WheelEvent("wheel", { ...at, deltaY: i % 2 ? 100 : -100 }));
      await painted();
      performance.mark("carte-roue-fin");
      wheel.push(performance.measure("carte-roue", "carte-roue-debut", "carte-roue-fin").duration);
      await pause();
      svg.dispatchEvent(new PointerEvent("pointerdown", { ...at, pointerId: 7, button: 0, isPrimary: true }));
      performance.mark("carte-glisser-debut");
      document.dispatchEvent(new PointerEvent("pointermove", { ...at, clientX: at.clientX + (i % 2 ? -30 : 30), pointerId: 7 }));
      await painted();
      performance.mark("carte-glisser-fin");
      document.dispatchEvent(new PointerEvent("pointerup", { ...at, pointerId: 7 }));
      drag.push(performance.measure("carte-glisser", "carte-glisser-debut", "carte-glisser-fin").duration);
    }
    return { wheel, drag };
  }, rounds);
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const zoomOf = () => app.page.locator("#carte-svg").evaluate((svg) => parseFloat(svg.getAttribute("data-zoom")));
const scrolled = () =>
  app.page.evaluate(() => ({ window: window.scrollY, main: document.querySelector(".main").scrollTop }));

test("a pack and a contour imported, zoom to the limits, the page never scrolls", async (t) => {
  const { page } = app;
  await app.module("Pâturages & enclos");
  await page.getByRole("button", { name: "+ Nouveau pâturage" }).first().click();
  await app.dialog().locator("#f-nom").fill("Bas-fond <b>Tagriss</b>");
  await app.dialog().locator("#f-superficie").fill("12");
  await app.dialog().locator("#f-latitude").fill("13.5");
  await app.dialog().locator("#f-longitude").fill("2.1");
  await app.save("Enregistrer");
  await page.locator("#paturages-message", { hasText: "Enregistrement effectué." }).waitFor();

  await app.module("Carte SIG");
  await page.getByText("Aucun fond cartographique installé").waitFor();
  assert.equal(await page.getByRole("button", { name: "Voir tout le Niger" }).isDisabled(), true);
  assert.equal(await page.getByRole("button", { name: "Sélectionner Bas-fond <b>Tagriss</b>" }).count(), 1);

  // A refused pack: its text shown, nothing stored.
  await page.locator("#carte-import-pack").setInputFiles(writeFile("vide.geojson", { type: "FeatureCollection", features: [] }));
  await page.getByText("Aucun objet géographique valide dans ce fichier.").waitFor();
  await app.settled();

  const pack = {
    type: "FeatureCollection",
    features: [
      feature({ name: "Niamey <i>ville</i>", place: "city" }, "Point", [2.11, 13.51]),
      feature({ name: "Tillabéri", place: "town" }, "Point", [1.45, 14.21]),
      feature({ highway: "primary" }, "LineString", [[1.4, 14.2], [2.1, 13.5], [3.2, 12.9]]),
      feature({ name: "Région" }, "Polygon", [[[0.5, 12], [4, 12], [4, 15], [0.5, 12]]]),
    ],
  };
  await page.locator("#carte-import-pack").setInputFiles(writeFile("niger.geojson", pack));
  await page.getByText("4 objets cartographiques chargés · niger.geojson").waitFor();
  await app.settled();
  assert.match(await page.locator("#carte-vue-active").innerText(), /^Vue active : fond du Niger\./);
  await page.locator("#carte-svg .carte-lieu", { hasText: "Niamey <i>ville</i>" }).waitFor();

  const contour = {
    type: "FeatureCollection",
    features: [feature({ code: "PAT-0001" }, "Polygon", [[[2.1, 13.5], [2.11, 13.5], [2.11, 13.51], [2.1, 13.51], [2.1, 13.5]]])],
  };
  await page.locator("#carte-import-contour").setInputFiles(writeFile("contour.geojson", contour));
  await page.getByText(/Bas-fond <b>Tagriss<\/b> · PAT-0001 · superficie calculée du polygone : 1\d\d,\d+ ha \(indicative\)\./).waitFor();
  await app.settled();
  assert.match(await page.locator("#carte-vue-active").innerText(), /^Vue active : pâturages\./);

  // Buttons: × 1.2 up to 64, ÷ 1.2 down to 0.75.
  await page.getByRole("button", { name: "Voir tout le Niger" }).click();
  await app.settled();
  const zoomIn = page.getByRole("button", { name: "Agrandir la carte" });
  for (let i = 0; i < 26; i++) await zoomIn.click();
  assert.equal(await zoomOf(), 64);
  const zoomOut = page.getByRole("button", { name: "Réduire la carte" });
  for (let i = 0; i < 27; i++) await zoomOut.click();
  assert.equal(await zoomOf(), 0.75);

  // The wheel over the map zooms and never scrolls the page, at the limits too.
  await page.locator("#carte-svg").scrollIntoViewIfNeeded();
  const box = await page.locator("#carte-svg").boundingBox();
  const still = await scrolled();
  assert.equal(still.window, 0);
  await page.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.4);
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => parseFloat(document.getElementById("carte-svg").getAttribute("data-zoom")) === 64);
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => parseFloat(document.getElementById("carte-svg").getAttribute("data-zoom")) === 0.75);
  await page.mouse.wheel(0, 100);
  assert.deepEqual(await scrolled(), still);

  // A drag moves the map; the labels of the view come back after it.
  await page.getByRole("button", { name: "Recentrer la carte" }).click();
  const before = await page.locator("#carte-svg").evaluate((svg) => svg.getAttribute("data-pan-lon"));
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.7);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3 + 120, box.y + box.height * 0.7 + 40, { steps: 6 });
  await page.mouse.up();
  const afterDrag = await page.locator("#carte-svg").evaluate((svg) => svg.getAttribute("data-pan-lon"));
  assert.ok(parseFloat(afterDrag) < parseFloat(before), `pan ${before} → ${afterDrag}`);
  assert.deepEqual(await scrolled(), still);

  // The cost of one wheel step and one drag frame, up to the frame after it is drawn.
  const timings = await frameCosts(page, 1);
  const line = `carte : pas de molette ${timings.wheel[0].toFixed(1)} ms, image de glisser ${timings.drag[0].toFixed(1)} ms (jusqu'à l'image suivante peinte)`;
  console.log(line);
  t.diagnostic(line);

  // Removal of the contour after its question; the pasture stays.
  await page.getByRole("button", { name: "Retirer ce contour" }).click();
  await page.getByText("superficie calculée du polygone").waitFor({ state: "detached" });
  assert.ok(app.messages.includes("Retirer le contour GPS de PAT-0001 ? Le registre Pâturages ne sera pas modifié."));
  assert.equal(await page.getByRole("button", { name: "Voir le point" }).count(), 1);

  // Keyboard: the pasture marker is a button.
  await page.getByRole("button", { name: "Sélectionner Bas-fond <b>Tagriss</b>" }).focus();
  await page.keyboard.press("Enter");
  await page.getByText("GPS : 13.5, 2.1").waitFor();
});

// While the view moves the geometry's picture is moved and scaled as a whole, then drawn exactly once the view
// settles: at each stage a place's label sits on its point of the geometry, and the wheel keeps the point under
// the pointer where it was.
test("the geometry, its labels and the pointer stay together while the view moves and once it settles", async () => {
  const { page } = app;
  await page.getByRole("button", { name: "Voir tout le Niger" }).click();
  await app.settled();
  await page.locator("#carte-svg .carte-lieu", { hasText: "Tillabéri" }).waitFor();
  await page.locator("#carte-svg").scrollIntoViewIfNeeded();
  const stage = () => page.evaluate(() => {
    const geometry = document.getElementById("carte-geometrie");
    const place = [...document.querySelectorAll("#carte-svg .carte-lieu")].find((g) => g.textContent.includes("Tillabéri"));
    const dot = place.querySelector("circle").getBoundingClientRect();
    // The place's point of the geometry as drawn, then moved with the picture (its box's transform).
    const layer = document.getElementById("carte-couche");
    const frame = layer.parentNode.getBoundingClientRect(), k = frame.width / 876;
    const drawn = geometry.transform.baseVal.consolidate().matrix;
    const moved = getComputedStyle(layer).transform;
    const onGeometry = new DOMPoint((drawn.a * parseFloat(place.getAttribute("data-gx")) + drawn.e - 12) * k,
      (drawn.d * parseFloat(place.getAttribute("data-gy")) + drawn.f - 12) * k)
      .matrixTransform(new DOMMatrix(moved === "none" ? undefined : moved));
    onGeometry.x += frame.x;
    onGeometry.y += frame.y;
    return { label: { x: dot.x + dot.width / 2, y: dot.y + dot.height / 2 }, geometry: { x: onGeometry.x, y: onGeometry.y },
      moved: layer.style.transform !== "",
      scale: geometry.transform.baseVal.consolidate().matrix.a,
      zoom: parseFloat(document.getElementById("carte-svg").getAttribute("data-zoom")) };
  });
  const near = (a, b, what) =>
    assert.ok(Math.abs(a.x - b.x) < 1 && Math.abs(a.y - b.y) < 1, `${what} : ${JSON.stringify(a)} / ${JSON.stringify(b)}`);
  const start = await stage();
  near(start.label, start.geometry, "au départ");

  // A wheel step with the pointer on the place: it stays under the pointer, the picture is only moved.
  await page.mouse.move(start.label.x, start.label.y);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction((zoom) => parseFloat(document.getElementById("carte-svg").getAttribute("data-zoom")) > zoom, start.zoom);
  const wheeled = await stage();
  assert.equal(wheeled.moved, true);
  near(wheeled.label, start.label, "sous le pointeur");
  near(wheeled.geometry, start.label, "géométrie sous le pointeur");

  // A drag frame (from beside the label, a button): label and geometry travel with the pointer.
  await page.mouse.move(start.label.x, start.label.y + 40);
  await page.mouse.down();
  await page.mouse.move(start.label.x - 60, start.label.y + 65, { steps: 3 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const dragged = await stage();
  near(dragged.label, { x: start.label.x - 60, y: start.label.y + 25 }, "glissé");
  near(dragged.geometry, dragged.label, "géométrie glissée");
  await page.mouse.up();

  // Settled: the geometry drawn exactly for the view reached, its labels fetched again.
  await page.waitForFunction(() => document.getElementById("carte-couche").style.transform === "");
  await app.settled();
  await page.waitForTimeout(300);
  const settled = await stage();
  assert.equal(settled.moved, false);
  assert.ok(Math.abs(settled.scale - settled.zoom) < 1e-6, `${settled.scale} / ${settled.zoom}`);
  near(settled.label, dragged.label, "posé");
  near(settled.geometry, settled.label, "géométrie posée");
});

// A large base map (about 2.4 MB of drawn geometry: region polygons, a road network, villages): the median cost
// of a wheel step and of a drag frame over a few rounds, as the shared machine varies.
test("a wheel step and a drag frame over a large base map", async (t) => {
  const { page } = app;
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const features = [];
  for (let i = 0; i < 400; i++) {
    const lon = 0.5 + (i % 20) * 0.75, lat = 11.5 + Math.floor(i / 20) * 0.6;
    const ring = [];
    for (let k = 0; k < 150; k++) {
      const angle = (k / 150) * 2 * Math.PI, radius = 0.3 + random() * 0.08;
      ring.push([+(lon + radius * Math.cos(angle)).toFixed(5), +(lat + radius * Math.sin(angle)).toFixed(5)]);
    }
    ring.push(ring[0]);
    features.push(feature({ name: `Zone ${i}` }, "Polygon", [ring]));
  }
  for (let i = 0; i < 800; i++) {
    let lon = random() * 15, lat = 11.5 + random() * 12;
    const line = [];
    for (let k = 0; k < 120; k++) {
      lon += (random() - 0.5) * 0.08;
      lat += (random() - 0.5) * 0.08;
      line.push([+lon.toFixed(5), +lat.toFixed(5)]);
    }
    features.push(feature({ highway: "track" }, "LineString", line));
  }
  for (let i = 0; i < 2000; i++)
    features.push(feature({ name: `Village ${i}`, place: "village" }, "Point",
      [+(random() * 15).toFixed(5), +(11.5 + random() * 12).toFixed(5)]));
  await page.locator("#carte-import-pack").setInputFiles(writeFile("grand.geojson", { type: "FeatureCollection", features }));
  await page.getByText("3200 objets cartographiques chargés · grand.geojson").waitFor({ timeout: 60000 });
  await app.settled();
  await page.getByRole("button", { name: "Voir tout le Niger" }).click();
  await app.settled();
  await page.locator("#carte-svg .carte-lieu").first().waitFor();

  // Timed as seen: a map out of the window is never painted.
  await page.locator("#carte-svg").scrollIntoViewIfNeeded();
  const timings = await frameCosts(page, 5);

  // Zoomed in, the settled view's geometry (cut to it and simplified for its zoom) replaces the whole pack's.
  await page.getByRole("button", { name: "Recentrer la carte" }).click();
  await app.settled();
  const whole = await page.locator("#carte-geometrie").evaluate((g) => g.innerHTML.length);
  for (let i = 0; i < 12; i++) await page.getByRole("button", { name: "Agrandir la carte" }).click();
  await page.waitForFunction((whole) => document.getElementById("carte-geometrie").innerHTML.length < whole / 2, whole);
  await page.locator("#carte-svg .carte-lieu").first().waitFor();

  const line = `carte (grand fond) : pas de molette ${median(timings.wheel).toFixed(1)} ms, image de glisser ${median(timings.drag).toFixed(1)} ms (médianes ; ${timings.wheel.map((v) => v.toFixed(1)).join(" ")} / ${timings.drag.map((v) => v.toFixed(1)).join(" ")})`;
  console.log(line);
  t.diagnostic(line);
});
