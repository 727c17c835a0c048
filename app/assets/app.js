// What must happen in the page itself: the splash delay, toast lifetimes, closing dialogs from the
// backdrop or Escape, the plain message box, and focusing the first field of a dialog. Everything else
// is drawn by the application and swapped in by htmx.
(function () {
  "use strict";

  htmx.config.defaultSwapStyle = "innerHTML";
  htmx.config.historyEnabled = false;
  htmx.config.scrollIntoViewOnBoost = false;

  var toastTimer = null;

  function closeDialog() {
    htmx.ajax("POST", "/dialogue/fermer", { swap: "none" });
  }

  function watchToast(root) {
    new MutationObserver(function () {
      var toast = root.querySelector(".toast");
      if (!toast) return;
      // A new toast cancels the pending removal of the previous one.
      if (toastTimer) clearTimeout(toastTimer);
      var duration = parseInt(toast.getAttribute("data-duration"), 10) || 2600;
      toastTimer = setTimeout(function () {
        toastTimer = null;
        root.innerHTML = "";
      }, duration);
    }).observe(root, { childList: true });
  }

  function watchMessageBox(box) {
    new MutationObserver(function () {
      var message = box.querySelector("template[data-message]");
      if (!message) return;
      var text = message.getAttribute("data-message");
      box.innerHTML = "";
      window.alert(text);
    }).observe(box, { childList: true });
  }

  // Files offered outside the desktop host: fetched once, then saved as a download or opened in a new
  // tab (a download under the same name when the browser refuses the tab); the temporary address is
  // released after the offer's lifetime.
  function deliverFile(offer) {
    var name = offer.getAttribute("data-offer-name");
    var lifetime = parseInt(offer.getAttribute("data-offer-lifetime"), 10) || 30000;
    var tab = offer.getAttribute("data-offer-mode") === "onglet" ? window.open("", "_blank") : null;
    fetch(offer.getAttribute("data-offer-url"), { credentials: "same-origin" })
      .then(function (response) { return response.ok ? response.blob() : Promise.reject(response.status); })
      .then(function (blob) {
        var address = URL.createObjectURL(blob);
        if (tab) {
          tab.location.href = address;
        } else {
          var link = document.createElement("a");
          link.href = address;
          link.download = name;
          document.body.appendChild(link);
          link.click();
          link.remove();
        }
        setTimeout(function () { URL.revokeObjectURL(address); }, lifetime);
      })
      .catch(function () { if (tab) tab.close(); });
  }

  function watchFileOffers(box) {
    new MutationObserver(function () {
      var offers = box.querySelectorAll("template[data-offer-url]");
      box.innerHTML = "";
      offers.forEach(deliverFile);
    }).observe(box, { childList: true });
  }

  function watchDialog(root) {
    new MutationObserver(function () {
      var first = root.querySelector(".dialog input:not([type=hidden]), .dialog select, .dialog textarea, .dialog button");
      if (first) first.focus();
    }).observe(root, { childList: true });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var splash = document.getElementById("splash");
    setTimeout(function () { if (splash) splash.remove(); }, 900);
    watchToast(document.getElementById("toast-root"));
    watchMessageBox(document.getElementById("message-box"));
    watchFileOffers(document.getElementById("file-offers"));
    watchDialog(document.getElementById("dialog-root"));
  });

  // Lookup boxes (a text box over a hidden value): typing fetches up to a few matches from the server,
  // arrows and Enter or the mouse pick one, emptying the box chooses the empty value, and leaving the box
  // shows the chosen label again.
  var lookupTimer = null;
  function lookupParts(box) {
    var root = box.closest(".lookup");
    return { root: root, value: root.querySelector("input[type=hidden]"), list: root.querySelector("[role=listbox]") };
  }
  function showLookup(box, open) {
    var parts = lookupParts(box);
    parts.list.hidden = !open;
    box.setAttribute("aria-expanded", open ? "true" : "false");
  }
  function pickLookup(box, item) {
    var parts = lookupParts(box);
    parts.value.value = item.getAttribute("data-value");
    box.value = item.textContent;
    box.setAttribute("data-lookup-label", item.textContent);
    showLookup(box, false);
  }
  function fetchLookup(box) {
    var parts = lookupParts(box);
    var url = box.getAttribute("data-lookup-url");
    url += (url.indexOf("?") < 0 ? "?" : "&") + "q=" + encodeURIComponent(box.value);
    htmx.ajax("GET", url, { target: parts.list, swap: "innerHTML" }).then(function () {
      showLookup(box, parts.list.children.length > 0 && document.activeElement === box);
    });
  }
  document.addEventListener("input", function (event) {
    var box = event.target;
    if (!box.hasAttribute || !box.hasAttribute("data-lookup-url")) return;
    if (box.value === "") lookupParts(box).value.value = box.getAttribute("data-lookup-empty") || "";
    if (lookupTimer) clearTimeout(lookupTimer);
    lookupTimer = setTimeout(function () { fetchLookup(box); }, 120);
  });
  document.addEventListener("focusin", function (event) {
    var box = event.target;
    if (box.hasAttribute && box.hasAttribute("data-lookup-url")) fetchLookup(box);
  });
  document.addEventListener("focusout", function (event) {
    var box = event.target;
    if (!box.hasAttribute || !box.hasAttribute("data-lookup-url")) return;
    showLookup(box, false);
    if (box.value !== "") box.value = box.getAttribute("data-lookup-label") || "";
    else box.setAttribute("data-lookup-label", "");
  });
  document.addEventListener("mousedown", function (event) {
    var item = event.target.closest && event.target.closest(".lookup [role=option]");
    if (!item) return;
    event.preventDefault(); // keeps the focus in the box
    pickLookup(item.closest(".lookup").querySelector("[data-lookup-url]"), item);
  });
  document.addEventListener("keydown", function (event) {
    var box = event.target;
    if (!box.hasAttribute || !box.hasAttribute("data-lookup-url")) return;
    var parts = lookupParts(box);
    var items = Array.prototype.slice.call(parts.list.children);
    var current = items.findIndex(function (item) { return item.getAttribute("aria-selected") === "true"; });
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (parts.list.hidden) { fetchLookup(box); return; }
      var next = event.key === "ArrowDown" ? Math.min(items.length - 1, current + 1) : Math.max(0, current - 1);
      items.forEach(function (item, i) { item.setAttribute("aria-selected", i === next ? "true" : "false"); });
      if (items[next]) items[next].scrollIntoView({ block: "nearest" });
    } else if (event.key === "Enter" && !parts.list.hidden && current >= 0) {
      event.preventDefault();
      pickLookup(box, items[current]);
    } else if (event.key === "Escape" && !parts.list.hidden) {
      event.stopPropagation();
      showLookup(box, false);
    }
  }, true);

  // Pressing the backdrop closes the dialog without saving; pressing inside the dialog does not.
  document.addEventListener("mousedown", function (event) {
    if (event.target && event.target.hasAttribute && event.target.hasAttribute("data-backdrop")) closeDialog();
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && document.querySelector("#dialog-root .backdrop")) closeDialog();
  });
})();
