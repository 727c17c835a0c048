// The weather screen against a local server playing the forecast and geocoding services: opening fetches
// the forecast, a failed refresh keeps the cached one with its warning, a place is searched and chosen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { startApp } from "./harness.mjs";

const days = ["2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19", "2026-12-20"];
const forecast = {
  current: { time: "2026-12-14T16:00", temperature_2m: 41.26, relative_humidity_2m: 12, precipitation: 0,
    wind_speed_10m: 18.4, weather_code: 0 },
  daily: { time: days, weather_code: [0, 0, 1, 2, 3, 95, 0], temperature_2m_max: [41.3, 40, 39, 38, 37, 36, 35],
    temperature_2m_min: [24, 23, 22, 21, 20, 19, 18], precipitation_sum: [0, 0, 0, 0, 0, 12, 0],
    precipitation_probability_max: [0, 0, 5, 5, 10, 70, 0], wind_speed_10m_max: [20, 22, 24, 26, 28, 30, 32] },
};
// What the fake services answer next, and the requests they saw.
const services = { forecastStatus: 200, seen: [] };

let server;
let app;
before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    services.seen.push(url.pathname + url.search);
    response.setHeader("Content-Type", "application/json");
    if (url.pathname === "/v1/forecast") {
      response.statusCode = services.forecastStatus;
      response.end(services.forecastStatus === 200 ? JSON.stringify(forecast) : "{}");
    } else if (url.pathname === "/v1/search") {
      response.end(JSON.stringify({ results: [
        { name: "Agadez", admin1: "Agadez", country: "Niger", latitude: 16.97333, longitude: 7.99111 },
        { name: "<i>Sans coordonnées</i>", latitude: null, longitude: 7 },
      ] }));
    } else {
      response.statusCode = 404;
      response.end("{}");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  process.env.ORNAKI_METEO_PREVISIONS_URL = base;
  process.env.ORNAKI_METEO_GEOCODAGE_URL = base;
  app = await startApp();
  await app.open();
});
after(async () => {
  if (app) await app.close();
  server?.close();
});

const card = (label) =>
  app.page
    .locator(".card")
    .filter({ has: app.page.locator(".card-label", { hasText: new RegExp(`^${label}$`) }) })
    .locator(".card-value");

test("forecast, failed refresh on the cache, search and choice of a place", async () => {
  const { page } = app;
  await app.module("Météo");
  await page.getByText("Dernière mise à jour :").waitFor();
  assert.equal(await card("Température").textContent(), "41,3 °C");
  assert.equal(await card("Humidité").textContent(), "12 %");
  await page.getByText("Ciel dégagé · Observation : 2026-12-14 à 16:00").waitFor();
  assert.equal(await page.locator("#meteo-donnees tbody tr").count(), 7);
  await page.getByText("Chaleur élevée prévue (jusqu'à 41,3 °C)", { exact: false }).waitFor();
  assert.ok(services.seen.some((s) => s.startsWith("/v1/forecast?latitude=13.5116&longitude=2.1254&")));

  services.forecastStatus = 500;
  await page.getByRole("button", { name: "↻ Actualiser la météo" }).click();
  await page.getByText("Connexion indisponible : Service météo indisponible (HTTP 500).", { exact: false }).waitFor();
  await page.getByText("· DONNÉES EN CACHE", { exact: false }).waitFor();
  assert.equal(await card("Température").textContent(), "41,3 °C");

  await page.getByRole("textbox", { name: "Rechercher une ville" }).fill("Agadez");
  await page.getByRole("button", { name: "Rechercher" }).click();
  await page.getByRole("button", { name: "Agadez · Agadez (Niger)" }).click();
  await page.getByText("Attention : données conservées pour Niamey, et non Agadez", { exact: false }).waitFor();
  await page.getByText("Agadez · Agadez, Niger").waitFor();
  assert.equal(await page.getByText("Sans coordonnées").count(), 0);

  services.forecastStatus = 200;
  await page.getByRole("button", { name: "↻ Actualiser la météo" }).click();
  await page.getByText("données conservées pour", { exact: false }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "↻ Actualiser la météo" }).waitFor();
  assert.equal(await page.getByText("Connexion indisponible").count(), 0);
  assert.ok(services.seen.at(-1).startsWith("/v1/forecast?latitude=16.97333&longitude=7.99111&"));

  // The place and the forecast are kept across a restart.
  await app.restart();
  await app.module("Météo");
  await page.getByText("Agadez · Agadez, Niger").waitFor();
  await page.getByText("Dernière mise à jour :").waitFor();
});
