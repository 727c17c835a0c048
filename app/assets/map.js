// GIS map: zoom and pan run here, on the geometry the application drew once for the base view. The view is
// kept on the drawing itself (data-zoom, data-pan-lat, data-pan-lon in degrees, data-half-lat/-lon of the
// base view); once it settles, the application is asked for the labels of that view (thinned there).
// Chosen GeoJSON files (packs, contours) are read here and posted raw, never multipart.
(function () {
  "use strict";
  var ZOOM_MIN = 0.75, ZOOM_MAX = 64, ZOOM_STEP = 1.2, SETTLE_MS = 220;
  var settleTimer = null, settleSequence = 0, drag = null, frame = 0;

  function mapOf(target) {
    var box = target && target.closest && target.closest(".carte");
    return box ? box.querySelector("#carte-svg") : null;
  }
  function readView(svg) {
    return {
      zoom: parseFloat(svg.getAttribute("data-zoom")), lat: parseFloat(svg.getAttribute("data-pan-lat")),
      lon: parseFloat(svg.getAttribute("data-pan-lon")), halfLat: parseFloat(svg.getAttribute("data-half-lat")),
      halfLon: parseFloat(svg.getAttribute("data-half-lon"))
    };
  }
  function clampZoom(zoom) { return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)); }

  // The drawing for a view: the geometry is scaled as a whole (line widths do not scale), labels and
  // pastures are moved to their place; pastures stay inside the frame.
  function draw(svg, view) {
    svg.setAttribute("data-zoom", view.zoom);
    svg.setAttribute("data-pan-lat", view.lat);
    svg.setAttribute("data-pan-lon", view.lon);
    var tx = 450 * (1 - view.zoom) - view.zoom * 360 * view.lon / view.halfLon;
    var ty = 215 * (1 - view.zoom) + view.zoom * 165 * view.lat / view.halfLat;
    var geometry = svg.querySelector("#carte-geometrie");
    if (geometry) geometry.setAttribute("transform", "matrix(" + view.zoom + " 0 0 " + view.zoom + " " + tx + " " + ty + ")");
    svg.querySelectorAll("[data-gx]").forEach(function (item) {
      var x = view.zoom * parseFloat(item.getAttribute("data-gx")) + tx;
      var y = view.zoom * parseFloat(item.getAttribute("data-gy")) + ty;
      if (item.hasAttribute("data-carte-paturage")) {
        x = Math.min(876, Math.max(24, x));
        y = Math.min(406, Math.max(24, y));
      }
      item.setAttribute("transform", "translate(" + x.toFixed(2) + " " + y.toFixed(2) + ")");
    });
  }
  function show(svg, view) {
    draw(svg, view);
    settleSoon(svg);
  }
  // The labels of the view reached, once the user pauses; an older answer never replaces a newer one.
  function settleSoon(svg) {
    clearTimeout(settleTimer);
    settleTimer = setTimeout(function () {
      var view = readView(svg), sequence = ++settleSequence;
      fetch("/carte/vue?zoom=" + view.zoom + "&lat=" + view.lat + "&lon=" + view.lon, { headers: { "HX-Request": "true" } })
        .then(function (response) { return response.ok ? response.text() : Promise.reject(response.status); })
        .then(function (markup) {
          var current = document.getElementById("carte-svg");
          if (sequence !== settleSequence || current !== svg) return;
          var labels = svg.querySelector("#carte-etiquettes");
          labels.innerHTML = markup;
          htmx.process(labels);
          draw(svg, readView(svg));
        })
        .catch(function () {});
    }, SETTLE_MS);
  }
  // A pointer position in the 900 × 430 drawing space.
  function drawingPoint(svg, event) {
    var matrix = svg.getScreenCTM();
    if (!matrix) return { x: 450, y: 215 };
    var point = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
    return { x: point.x, y: point.y };
  }
  function zoomBy(svg, factor) {
    var view = readView(svg);
    view.zoom = clampZoom(view.zoom * factor);
    show(svg, view);
  }

  // Wheel: reduced sensitivity, the point under the pointer stays there, the page never scrolls.
  document.addEventListener("wheel", function (event) {
    var svg = mapOf(event.target);
    if (!svg) return;
    event.preventDefault();
    var delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaMode === 2 ? event.deltaY * 160 : event.deltaY;
    delta = Math.max(-100, Math.min(100, delta));
    var view = readView(svg);
    var zoom = clampZoom(view.zoom * Math.exp(-delta * 0.0012));
    if (zoom === view.zoom) return;
    var at = drawingPoint(svg, event), change = 1 / view.zoom - 1 / zoom;
    view.lat -= (at.y - 215) / 165 * view.halfLat * change;
    view.lon += (at.x - 450) / 360 * view.halfLon * change;
    view.zoom = zoom;
    show(svg, view);
  }, { passive: false });

  // Drag with the primary button: the pointer is captured until it is released.
  document.addEventListener("pointerdown", function (event) {
    var svg = event.target.closest && event.target.closest("#carte-svg");
    if (!svg || event.button !== 0 || event.target.closest("[role=button]")) return;
    try { svg.setPointerCapture(event.pointerId); } catch (e) { /* a pointer the browser no longer tracks */ }
    svg.classList.add("glisse");
    var matrix = svg.getScreenCTM();
    drag = { svg: svg, id: event.pointerId, x: event.clientX, y: event.clientY, view: readView(svg),
             scale: matrix ? matrix.a : 1 };
  });
  document.addEventListener("pointermove", function (event) {
    if (!drag || event.pointerId !== drag.id) return;
    var dx = (event.clientX - drag.x) / drag.scale, dy = (event.clientY - drag.y) / drag.scale;
    var start = drag.view, view = { zoom: start.zoom, halfLat: start.halfLat, halfLon: start.halfLon,
      lat: start.lat + dy / 165 * start.halfLat / start.zoom, lon: start.lon - dx / 360 * start.halfLon / start.zoom };
    var svg = drag.svg;
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(function () { draw(svg, view); });
  });
  function endDrag(event) {
    if (!drag || event.pointerId !== drag.id) return;
    var svg = drag.svg;
    drag = null;
    svg.classList.remove("glisse");
    if (svg.hasPointerCapture(event.pointerId)) svg.releasePointerCapture(event.pointerId);
    cancelAnimationFrame(frame);
    settleSoon(svg);
  }
  document.addEventListener("pointerup", endDrag);
  document.addEventListener("pointercancel", endDrag);

  document.addEventListener("click", function (event) {
    var button = event.target.closest && event.target.closest("[data-carte-zoom]");
    if (!button) return;
    var svg = mapOf(button), action = button.getAttribute("data-carte-zoom");
    if (!svg) return;
    if (action === "reset") {
      var view = readView(svg);
      view.zoom = 1; view.lat = 0; view.lon = 0;
      show(svg, view);
    } else zoomBy(svg, action === "in" ? ZOOM_STEP : 1 / ZOOM_STEP);
  });
  document.addEventListener("dblclick", function (event) {
    var svg = event.target.closest && event.target.closest("#carte-svg");
    if (svg && !event.target.closest("[role=button]")) zoomBy(svg, ZOOM_STEP);
  });
  // Pastures and places drawn on the map are buttons: Enter or Space presses them.
  document.addEventListener("keydown", function (event) {
    var item = event.target.closest && event.target.closest("#carte-svg [role=button]");
    if (!item || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    item.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });

  // A chosen GeoJSON file is read here (its progress shown) and posted raw; one over its limit is not sent,
  // its declared size is refused by the application. The chooser is emptied so the same file can be chosen
  // again.
  document.addEventListener("change", function (event) {
    var input = event.target;
    if (!input.hasAttribute || !input.hasAttribute("data-carte-fichier") || !input.files.length) return;
    var file = input.files[0], url = input.getAttribute("data-carte-fichier");
    var limit = url.indexOf("/packs/") >= 0 ? 12 * 1024 * 1024 : 100000;
    var progress = input.closest("label").nextElementSibling;
    input.value = "";
    input.disabled = true;
    progress.hidden = false;
    progress.textContent = "Lecture du fichier…";
    function post(text) {
      progress.textContent = "Envoi et vérification du fichier…";
      return fetch(url + "?nom=" + encodeURIComponent(file.name) + "&taille=" + file.size, {
        method: "POST", headers: { "HX-Request": "true", "Content-Type": "application/json" }, body: text
      }).then(function (response) { return response.text(); })
        .then(function (html) { htmx.swap(document.body, html, { swapStyle: "none" }); });
    }
    var reading = file.size > limit ? Promise.resolve("") : new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onprogress = function (e) {
        if (e.lengthComputable) progress.textContent = "Lecture du fichier… " + Math.round(e.loaded * 100 / e.total) + " %";
      };
      reader.onload = function () { resolve(reader.result); };
      reader.onerror = function () { reject(reader.error); };
      reader.readAsText(file);
    });
    reading.then(post).catch(function () {
      progress.textContent = "Import impossible.";
      input.disabled = false;
    });
  });
})();
