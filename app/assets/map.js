// GIS map: zoom and pan run here, on the geometry the application drew once for the base view. The view is
// kept on the drawing itself (data-zoom, data-pan-lat, data-pan-lon in degrees, data-half-lat/-lon of the
// base view); once it settles, the application is asked for the geometry of that view (cut to it with a margin
// and simplified for its zoom there) and its labels (thinned there).
// The geometry is a picture of its own (#carte-couche) on its own layer: while the view moves, that picture is
// moved and scaled as a whole (nothing of it is repainted), and once the view settles its exact transform is
// set, so it is redrawn crisp with unscaled line widths; the geometry cut for the view reached replaces it then.
// Chosen GeoJSON files (packs, contours) are read here and posted raw, never multipart.
(function () {
  "use strict";
  var ZOOM_MIN = 0.75, ZOOM_MAX = 64, ZOOM_STEP = 1.2, SETTLE_MS = 220;
  var settleTimer = null, settleSequence = 0, drag = null, frame = 0;
  var drawings = new WeakMap();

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
  // The scale and shift of the drawing space for a view.
  function matrixOf(view) {
    return {
      zoom: view.zoom, tx: 450 * (1 - view.zoom) - view.zoom * 360 * view.lon / view.halfLon,
      ty: 215 * (1 - view.zoom) + view.zoom * 165 * view.lat / view.halfLat
    };
  }
  // What the page moves, read once per drawing: the geometry picture, the matrix its geometry is drawn with,
  // and the labels and pastures with their positions in the base view.
  function itemsOf(root) {
    var items = [];
    root.querySelectorAll("[data-gx]").forEach(function (node) {
      items.push({ node: node, gx: parseFloat(node.getAttribute("data-gx")), gy: parseFloat(node.getAttribute("data-gy")),
                   pasture: node.hasAttribute("data-carte-paturage") });
    });
    return items;
  }
  function drawingOf(svg) {
    var drawing = drawings.get(svg);
    if (!drawing) {
      var layer = svg.parentNode.querySelector("#carte-couche");
      drawing = { layer: layer, vector: layer && layer.querySelector("svg"), geometry: layer && layer.querySelector("#carte-geometrie"),
                  drawn: matrixOf(readView(svg)), items: itemsOf(svg) };
      drawings.set(svg, drawing);
    }
    return drawing;
  }
  // The drawing for a view: labels and pastures are moved to their place (pastures stay inside the frame);
  // the geometry is scaled as a whole, exactly (`exact`, line widths do not scale) or by moving its layer.
  function draw(svg, view, exact) {
    var drawing = drawingOf(svg), m = matrixOf(view);
    svg.setAttribute("data-zoom", view.zoom);
    svg.setAttribute("data-pan-lat", view.lat);
    svg.setAttribute("data-pan-lon", view.lon);
    if (drawing.layer) {
      var drawn = drawing.drawn;
      if (exact) {
        if (drawn.zoom !== m.zoom || drawn.tx !== m.tx || drawn.ty !== m.ty) {
          drawing.geometry.setAttribute("transform", "matrix(" + m.zoom + " 0 0 " + m.zoom + " " + m.tx + " " + m.ty + ")");
          drawing.drawn = m;
        }
        drawing.layer.style.transform = "";
      } else {
        // The picture's top left corner is the drawing's (12, 12); a shift in % is one of the picture's size.
        var scale = m.zoom / drawn.zoom;
        var x = (12 * (scale - 1) + m.tx - scale * drawn.tx) / 876 * 100;
        var y = (12 * (scale - 1) + m.ty - scale * drawn.ty) / 406 * 100;
        drawing.layer.style.transform = "translate(" + x.toFixed(4) + "%, " + y.toFixed(4) + "%) scale(" + scale + ")";
      }
    }
    placeItems(drawing.items, m);
  }
  function placeItems(items, m) {
    items.forEach(function (item) {
      var x = m.zoom * item.gx + m.tx, y = m.zoom * item.gy + m.ty;
      if (item.pasture) {
        x = Math.min(876, Math.max(24, x));
        y = Math.min(406, Math.max(24, y));
      }
      item.node.setAttribute("transform", "translate(" + x.toFixed(2) + " " + y.toFixed(2) + ")");
    });
  }
  function show(svg, view, exact) {
    draw(svg, view, exact);
    settleSoon(svg);
  }
  // Once the user pauses: the geometry drawn exactly for the view reached, then the labels of that view; an
  // older answer never replaces a newer one.
  function settleSoon(svg) {
    clearTimeout(settleTimer);
    settleTimer = setTimeout(function () {
      if (drag) return; // the drag's end settles again
      var view = readView(svg), sequence = ++settleSequence;
      draw(svg, view, true);
      fetch("/carte/vue?zoom=" + view.zoom + "&lat=" + view.lat + "&lon=" + view.lon, { headers: { "HX-Request": "true" } })
        .then(function (response) { return response.ok ? response.text() : Promise.reject(response.status); })
        .then(function (markup) {
          var current = document.getElementById("carte-svg");
          if (sequence !== settleSequence || current !== svg) return;
          // The geometry cut and simplified for this view replaces the one drawn, under the same transform.
          var answer = document.createElementNS("http://www.w3.org/2000/svg", "svg");
          answer.innerHTML = markup;
          var drawing = drawingOf(svg), geometry = answer.querySelector("#vue-geometrie");
          if (drawing.geometry && geometry) {
            drawing.geometry.replaceChildren.apply(drawing.geometry, Array.prototype.slice.call(geometry.childNodes));
          }
          var labels = svg.querySelector("#carte-etiquettes"), named = answer.querySelector("#vue-etiquettes");
          labels.replaceChildren.apply(labels, named ? Array.prototype.slice.call(named.childNodes) : []);
          htmx.process(labels);
          // The new labels only are placed: the geometry stays as it is while the view may be moving again.
          drawing.items = itemsOf(svg);
          placeItems(drawing.items, matrixOf(readView(svg)));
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
    show(svg, view, true);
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
    show(svg, view, false);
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
    frame = requestAnimationFrame(function () { draw(svg, view, false); });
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
      show(svg, view, true);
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

  // A chosen GeoJSON file or base-map pack is read by the page (its progress shown) and posted raw, as every
  // file is (`ornakiFiles`, app.js); one over its limit is not read, its declared size is refused by the
  // application. The chooser is emptied so the same file can be chosen again.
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
      return window.ornakiFiles.post(url + "?nom=" + encodeURIComponent(file.name) + "&taille=" + file.size, text, {
        headers: { "HX-Request": "true", "Content-Type": "application/json" }
      }).then(function (response) { return response.text(); })
        .then(function (html) { htmx.swap(document.body, html, { swapStyle: "none" }); })
        .catch(function () { return Promise.reject(new Error("Import impossible.")); });
    }
    window.ornakiFiles.read(file, limit, function (text) { progress.textContent = text; })
      .then(post)
      .catch(function (error) {
        progress.textContent = error && error.message ? error.message : "Import impossible.";
        input.disabled = false;
      });
  });
})();
