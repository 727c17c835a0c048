// What must happen in the page itself: the splash delay, toast lifetimes, closing dialogs from the
// backdrop or Escape, the plain message box, and focusing the first field of a dialog. Everything else
// is drawn by the application and swapped in by htmx.
(function () {
  "use strict";

  htmx.config.defaultSwapStyle = "innerHTML";
  htmx.config.historyEnabled = false;
  htmx.config.scrollIntoViewOnBoost = false;
  // New content takes its listeners as it is swapped in. With htmx's settle delay it stood 20 ms on screen
  // inert: a choice made or a key typed at once (a reader, a fast hand) sent nothing and was lost. The page
  // has no settle transitions to wait for.
  htmx.config.defaultSettleDelay = 0;

  var toastTimer = null;

  function closeDialog() {
    htmx.ajax("POST", "/dialogue/fermer", { swap: "none" });
  }
  // A dialog that names its own closing route (data-close-url: a rapid entry redraws its screen once closed)
  // gets it however it is closed: "×", "Annuler", Escape or the backdrop.
  document.addEventListener("htmx:configRequest", function (event) {
    if (event.detail.path !== "/dialogue/fermer") return;
    var own = document.querySelector("#dialog-root [data-close-url]");
    if (own) event.detail.path = own.getAttribute("data-close-url");
  });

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

  // A dialog drawn again after a lookup's new choice keeps the focus where the user is (the box after a
  // pick, the field moved to after leaving it), without opening a list again; any other dialog focuses its
  // first field.
  var refocusId = null;
  var quietFocus = false;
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

  // A rapid entry (a dialog whose box is marked data-focus) sent with Enter: what is typed in its box while the
  // answer is on its way belongs to the box the answer brings (a reader or a fast typist does not wait), and an
  // Enter typed meanwhile sends that next box once it is there instead of the old one again.
  var rapid = null; // { form, box, sent, pending, submit }
  document.addEventListener("htmx:beforeRequest", function (event) {
    var form = event.detail.elt;
    if (!form.matches || !form.matches("#dialog-root form")) return;
    var box = form.querySelector("[data-focus]");
    rapid = box ? { form: form, box: box, sent: box.value, pending: true, submit: false } : null;
  });
  document.addEventListener("htmx:afterRequest", function (event) {
    if (rapid && event.detail.elt === rapid.form) rapid.pending = false;
  });
  document.addEventListener("submit", function (event) {
    if (!rapid || !rapid.pending || event.target !== rapid.form) return;
    event.preventDefault();
    event.stopPropagation();
    rapid.submit = true;
  }, true);
  function typedMeanwhile() {
    var was = rapid;
    if (!was || was.box.isConnected) return null;
    rapid = null;
    var now = was.box.value;
    return { text: now.indexOf(was.sent) === 0 ? now.slice(was.sent.length) : "", submit: was.submit };
  }

  function watchDialog(root) {
    new MutationObserver(function () {
      var again = refocusId && document.getElementById(refocusId);
      refocusId = null;
      var first = again || root.querySelector(".dialog [data-focus]") ||
        root.querySelector(".dialog input:not([type=hidden]), .dialog select, .dialog textarea, .dialog button");
      var meanwhile = typedMeanwhile();
      if (!first) return;
      quietFocus = !!again;
      first.focus();
      if (first.hasAttribute("data-focus") && meanwhile && meanwhile.text) {
        first.value = meanwhile.text;
        if (meanwhile.submit && first.form) first.form.requestSubmit();
      } else if (first.hasAttribute("data-focus") && first.select) {
        first.select(); // a new scan replaces what is shown
      }
      quietFocus = false;
    }).observe(root, { childList: true });
  }

  // A form's live redraws (a choice, a lookup, a date that redraws it) may be answered out of order, the local
  // server answering its requests on several threads: of the requests a form's fields send to one address, an
  // answer coming after that of a later request is not swapped in, so a choice is never overtaken by the redraw
  // of an earlier one. Requests to other addresses (a computed figure updated by the same change) and the form's
  // own submission are left as they are.
  var formRequests = new WeakMap();
  var formSwapped = new WeakMap();
  document.addEventListener("htmx:beforeRequest", function (event) {
    var elt = event.detail.elt;
    var form = elt.closest && elt.closest("form");
    if (!form || elt === form || event.detail.requestConfig.verb === "get") return;
    var counts = formRequests.get(form) || {};
    var path = event.detail.requestConfig.path;
    counts[path] = (counts[path] || 0) + 1;
    formRequests.set(form, counts);
    event.detail.xhr.ornakiLatest = { form: form, path: path, count: counts[path] };
  });
  document.addEventListener("htmx:beforeSwap", function (event) {
    var mark = event.detail.xhr && event.detail.xhr.ornakiLatest;
    if (!mark) return;
    var swapped = formSwapped.get(mark.form) || {};
    if (mark.count < (swapped[mark.path] || 0)) { event.detail.shouldSwap = false; return; }
    swapped[mark.path] = mark.count;
    formSwapped.set(mark.form, swapped);
  });

  // A form just drawn may be submitted (Enter from an ear-tag reader or a fast typist) before htmx has taken it
  // in hand: the engine would then load the form's address as a new page and the screen would be lost. Such a
  // submission is stopped here and handed to htmx, once per form.
  var handedOver = new WeakSet();
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (event.defaultPrevented || !form.matches || !form.matches("form[hx-post], form[hx-get]")) return;
    event.preventDefault();
    if (handedOver.has(form)) return;
    handedOver.add(form);
    htmx.process(form);
    htmx.trigger(form, "submit");
  });

  // Follow-up requests marked "apres-peinture" (the alerts, the navigation badge) leave once what came with
  // them is on screen: a frame is drawn, then the next task runs.
  htmx.onLoad(function (root) {
    var marked = Array.prototype.slice.call(root.querySelectorAll('[hx-trigger="apres-peinture"]'));
    if (root.matches && root.matches('[hx-trigger="apres-peinture"]')) marked.push(root);
    if (!marked.length) return;
    requestAnimationFrame(function () {
      setTimeout(function () {
        marked.forEach(function (element) { htmx.trigger(element, "apres-peinture"); });
      }, 0);
    });
  });

  // A screen holding two registers has two forms: a change posted by one carries what is typed in the other
  // ("saisie:<module>:<field>"), so the server redraws that form as typed rather than empty.
  document.addEventListener("htmx:configRequest", function (event) {
    var detail = event.detail;
    if (!detail || detail.verb === "get") return;
    var source = detail.elt;
    document.querySelectorAll("#screen section[data-saisie]").forEach(function (section) {
      if (source && section.contains(source)) return;
      var form = section.querySelector("form");
      if (!form) return;
      var prefix = "saisie:" + section.getAttribute("data-saisie") + ":";
      new FormData(form).forEach(function (value, name) {
        if (typeof value !== "string") return;
        if (detail.formData) detail.formData.append(prefix + name, value);
        else detail.parameters[prefix + name] = value;
      });
    });
  });

  // A form opened on purpose ("Modifier" on a row far down) is brought into view once drawn.
  htmx.onLoad(function (root) {
    var form = root.matches && root.matches("[data-reveal]") ? root : root.querySelector("[data-reveal]");
    if (!form) return;
    form.removeAttribute("data-reveal");
    form.scrollIntoView({ block: "start" });
  });

  // While a request is under way the page asks the application what it is doing (`/progression`, answered
  // beside the request, never behind it) a few times a second and shows its text over a bar; the bar goes
  // when the last request has its answer. Every request counts: htmx's and the page's own (files, backups).
  var pendingRequests = 0;
  var progressTimer = null;
  var plainFetch = window.fetch.bind(window);
  function showProgress(state) {
    var box = document.getElementById("progression");
    if (!box) return;
    if (!state || !state.actif || pendingRequests === 0) { box.hidden = true; return; }
    box.querySelector("p").textContent = state.texte;
    var known = state.fraction >= 0;
    box.toggleAttribute("data-inconnue", !known);
    box.querySelector(".progression-barre span").style.width = known ? Math.round(state.fraction * 100) + "%" : "";
    box.hidden = false;
  }
  function askProgress() {
    progressTimer = null;
    if (pendingRequests === 0) return showProgress(null);
    plainFetch("/progression", { cache: "no-store" })
      .then(function (response) { return response.json(); })
      .then(showProgress, function () {})
      .then(function () { if (pendingRequests > 0 && !progressTimer) progressTimer = setTimeout(askProgress, 250); });
  }
  function requestStarted() {
    pendingRequests++;
    if (!progressTimer) progressTimer = setTimeout(askProgress, 200);
  }
  function requestEnded() {
    pendingRequests = Math.max(0, pendingRequests - 1);
    if (pendingRequests === 0) {
      if (progressTimer) clearTimeout(progressTimer);
      progressTimer = null;
      showProgress(null);
    }
  }
  document.addEventListener("htmx:beforeSend", function (event) {
    requestStarted();
    event.detail.xhr.addEventListener("loadend", requestEnded); // once, however it ends
  });
  window.fetch = function () {
    requestStarted();
    return plainFetch.apply(null, arguments).finally(requestEnded);
  };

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
  // shows the chosen label again. A new value fires `change` on the hidden input (a pick at once, an
  // emptied box when it is left, so typing is not interrupted), which runs the form's redraw if it has one.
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
  // `focusId`: the element to focus once the form is drawn again (the box itself after a pick, the next
  // field when the box was left).
  function announceLookup(box, focusId) {
    var parts = lookupParts(box);
    if (parts.value.value === parts.value.getAttribute("data-lookup-chosen")) return;
    parts.value.setAttribute("data-lookup-chosen", parts.value.value);
    if (parts.value.hasAttribute("hx-post")) refocusId = focusId || null;
    parts.value.dispatchEvent(new Event("change", { bubbles: true }));
  }
  function pickLookup(box, item) {
    var parts = lookupParts(box);
    parts.value.value = item.getAttribute("data-value");
    box.value = item.textContent;
    box.setAttribute("data-lookup-label", item.textContent);
    showLookup(box, false);
    announceLookup(box, box.id);
  }
  function fetchLookup(box) {
    var parts = lookupParts(box);
    var url = box.getAttribute("data-lookup-url");
    var typed = box.value;
    url += (url.indexOf("?") < 0 ? "?" : "&") + "q=" + encodeURIComponent(typed);
    htmx.ajax("GET", url, { target: parts.list, swap: "innerHTML" }).then(function () {
      parts.list.setAttribute("data-lookup-q", typed); // what the matches shown answer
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
    if (box.hasAttribute && box.hasAttribute("data-lookup-url") && !quietFocus) fetchLookup(box);
  });
  document.addEventListener("focusout", function (event) {
    var box = event.target;
    if (!box.hasAttribute || !box.hasAttribute("data-lookup-url")) return;
    showLookup(box, false);
    if (box.value !== "") box.value = box.getAttribute("data-lookup-label") || "";
    else box.setAttribute("data-lookup-label", "");
    announceLookup(box, event.relatedTarget && event.relatedTarget.id);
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

  // Files chosen by the user reach the application as their text, read here and posted as the raw request
  // body: the window's own scheme cannot carry a File or Blob body (its page engine stops), and the browser
  // takes text just as well, so every import sends files this one way. A file larger than `limit` bytes is
  // not read at all (the promise gives ""): the size posted beside it gets it refused by the application.
  // `progress(text)` follows the reading; a file that cannot be read (removed or moved since it was chosen,
  // no permission) rejects with FILE_UNREADABLE. With `asBytes` the file's bytes come as Base64 text instead,
  // for a reader that works out the encoding itself (a spreadsheet's CSV may be Windows-1252).
  var FILE_UNREADABLE = "Le fichier n’a pas pu être lu : il a peut-être été déplacé ou supprimé. Rien n’a été modifié.";
  function readChosenFile(file, limit, progress, asBytes) {
    if (file.size > limit) return Promise.resolve("");
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onprogress = function (e) {
        if (progress && e.lengthComputable && e.total > 0)
          progress("Lecture du fichier… " + Math.round(e.loaded * 100 / e.total) + " %");
      };
      reader.onload = function () {
        if (!asBytes) { resolve(typeof reader.result === "string" ? reader.result : ""); return; }
        var bytes = new Uint8Array(reader.result);
        var binary = "";
        for (var i = 0; i < bytes.length; i += 0x8000)
          binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        resolve(btoa(binary));
      };
      reader.onerror = reader.onabort = function () { reject(new Error(FILE_UNREADABLE)); };
      try {
        if (asBytes) reader.readAsArrayBuffer(file); else reader.readAsText(file);
      } catch (error) { reject(new Error(FILE_UNREADABLE)); }
    });
  }
  // Posts a long text (a file read above) to `url`. In the window the text goes in pieces of a few megabytes,
  // each its own request, the last one answered by the application with the whole text: the window hands each
  // request's body over in one go, and tens of megabytes at once would stop it from painting for as long.
  // A piece never ends between the two halves of a character written as a surrogate pair.
  var PIECE = 4 * 1024 * 1024;
  var uploads = 0;
  function postText(url, text, init) {
    if (location.protocol !== "ornaki:" || typeof text !== "string" || text.length <= PIECE)
      return fetch(url, Object.assign({}, init, { method: "POST", body: text }));
    var cuts = [0];
    while (cuts[cuts.length - 1] < text.length) {
      var end = Math.min(text.length, cuts[cuts.length - 1] + PIECE);
      var code = text.charCodeAt(end);
      if (end < text.length && code >= 0xdc00 && code <= 0xdfff) end++;
      cuts.push(end);
    }
    var id = Date.now().toString(36) + "-" + (++uploads);
    var count = cuts.length - 1;
    var sep = url.indexOf("?") < 0 ? "?" : "&";
    function send(i) {
      var address = url + sep + "envoi=" + id + "&morceau=" + i + "&morceaux=" + count;
      return fetch(address, Object.assign({}, init, { method: "POST", body: text.slice(cuts[i], cuts[i + 1]) }))
        .then(function (response) { return i + 1 < count && response.ok ? send(i + 1) : response; });
    }
    return send(0);
  }
  window.ornakiFiles = { read: readChosenFile, post: postText, UNREADABLE: FILE_UNREADABLE };

  // Backups and restores of the settings screen. The file chosen for a restore is read by the page and posted
  // raw (see readChosenFile), once to be checked and once more when the replacement is confirmed. Outside the
  // window a backup arrives as a browser download; the section is then asked for afresh. While a request
  // runs the section is busy: its buttons are disabled and a progress line says what is going on.
  var backupFile = null;
  var BACKUP_LIMIT = 2000000000; // the application's ceiling (BACKUP_LIMIT_BYTES)
  function backupSection() { return document.getElementById("sauvegardes"); }
  function backupProgress(text) {
    var progress = backupSection() && backupSection().querySelector(".backup-progress");
    if (!progress) return;
    progress.textContent = text;
    progress.hidden = false;
  }
  function backupBusy(text) {
    var section = backupSection();
    if (!section) return;
    section.setAttribute("aria-busy", "true");
    section.querySelectorAll("[data-backup]").forEach(function (button) { button.disabled = true; });
    var message = section.querySelector(".backup-message");
    if (message) message.remove();
    backupProgress(text);
  }
  // The file could not be read: nothing was sent, the section says so and can be used again.
  function backupUnreadable() {
    var section = backupSection();
    if (!section) return;
    section.removeAttribute("aria-busy");
    section.querySelectorAll("[data-backup]").forEach(function (button) { button.disabled = false; });
    backupProgress(FILE_UNREADABLE);
  }
  function afterBackupAnswer() {
    var reload = document.querySelector("#sauvegardes [data-reload-ms]");
    if (reload) setTimeout(function () { window.location.reload(); }, parseInt(reload.getAttribute("data-reload-ms"), 10));
  }
  function showBackupSection() {
    return htmx.ajax("GET", "/sauvegardes/section", { swap: "none" });
  }
  // `body`: the file's text, the file itself, or null. A file that cannot be sent (moved or removed since it was
  // chosen) is told as one that cannot be read.
  function backupPost(url, body) {
    var init = { method: "POST", headers: { "HX-Request": "true" } };
    if (body !== null) init.headers["Content-Type"] = "application/json";
    var sent = typeof body === "string" ? postText(url, body, init) : fetch(url, Object.assign(init, { body: body }));
    return sent.catch(function (error) {
      if (!(body instanceof Blob)) throw error;
      backupUnreadable();
      return null;
    }).then(function (response) {
      if (response === null) return;
      var disposition = response.headers.get("Content-Disposition") || "";
      if (disposition.indexOf("attachment") === 0) {
        return response.blob().then(function (blob) {
          var link = document.createElement("a");
          link.href = URL.createObjectURL(blob);
          link.download = (disposition.match(/filename="([^"]+)"/) || [])[1] || "sauvegarde.json";
          document.body.appendChild(link);
          link.click();
          link.remove();
          setTimeout(function () { URL.revokeObjectURL(link.href); }, 30000);
          return showBackupSection();
        });
      }
      return response.text().then(function (html) { htmx.swap(document.body, html, { swapStyle: "none" }); });
    }).catch(showBackupSection).then(afterBackupAnswer);
  }
  // `file`: read first, then posted with its size (a file over the limit is not read, its size refuses it).
  // Outside the window the file itself is posted, its bytes as they are on the disk: no text is made of it in
  // the page, whose longest string (about 536 million characters in Chromium) is shorter than a large backup.
  function backupRequest(url, file, busyText) {
    backupBusy(busyText);
    if (!file) return backupPost(url, null);
    var size = file.size;
    if (location.protocol !== "ornaki:" && size <= BACKUP_LIMIT) return backupPost(url + "?taille=" + size, file);
    return readChosenFile(file, BACKUP_LIMIT, backupProgress).then(function (text) {
      backupProgress(busyText);
      return backupPost(url + "?taille=" + size, text);
    }, backupUnreadable);
  }
  document.addEventListener("click", function (event) {
    var button = event.target.closest && event.target.closest("[data-backup]");
    if (!button) return;
    var action = button.getAttribute("data-backup");
    if (action === "sauvegarder") backupRequest("/sauvegardes/sauvegarder", null, "Sauvegarde en cours…");
    else if (action === "choisir") backupSection().querySelector("[data-backup-file]").click();
    else if (action === "restaurer" && backupFile)
      backupRequest("/sauvegardes/restaurer", backupFile, "Restauration en cours… copie de sécurité puis remplacement des données");
  });
  document.addEventListener("change", function (event) {
    var input = event.target;
    if (!input.hasAttribute || !input.hasAttribute("data-backup-file") || !input.files.length) return;
    backupFile = input.files[0];
    input.value = ""; // the same file can be chosen again
    var confirm = document.querySelector("#sauvegardes .backup-confirm");
    if (confirm) confirm.remove();
    backupRequest("/sauvegardes/lire", backupFile, "Vérification de la sauvegarde…");
  });

  // Imports from a spreadsheet. The file chosen in an import dialog ([data-import-url]) is kept here, read as
  // its bytes and posted to "<url>/apercu" with the columns' fields (col0, col1…); again whenever a column's
  // field is changed, and to "<url>/confirmer" or "<url>/refusees" from the dialog's buttons. The answer
  // redraws the dialog (or closes it) like any other.
  var importFile = null;
  var IMPORT_LIMIT = 16 * 1024 * 1024;
  function importBox() { return document.querySelector("#dialog-root [data-import-url]"); }
  function importProgress(text) {
    var line = importBox() && importBox().querySelector(".import-progress");
    if (line) line.textContent = text;
  }
  function importRequest(action, busyText) {
    var box = importBox();
    if (!box || !importFile) return;
    var query = "?taille=" + importFile.size;
    box.querySelectorAll("[data-import-col]").forEach(function (select) {
      query += "&col" + select.getAttribute("data-import-col") + "=" + encodeURIComponent(select.value);
    });
    box.querySelectorAll("[data-import-action]").forEach(function (button) { button.disabled = true; });
    var url = box.getAttribute("data-import-url") + "/" + action + query;
    readChosenFile(importFile, IMPORT_LIMIT, importProgress, true).then(function (text) {
      importProgress(busyText);
      return postText(url, text, { headers: { "HX-Request": "true", "Content-Type": "text/plain" } })
        .then(function (response) { return response.text(); })
        .then(function (html) { htmx.swap(document.body, html, { swapStyle: "none" }); });
    }, function () { importProgress(FILE_UNREADABLE); });
  }
  document.addEventListener("change", function (event) {
    var input = event.target;
    if (!input.closest || !input.closest("[data-import-url]")) return;
    if (input.hasAttribute("data-import-file") && input.files.length) {
      importFile = input.files[0];
      importRequest("apercu", "Analyse du fichier…");
    } else if (input.hasAttribute("data-import-col")) {
      importRequest("apercu", "Analyse du fichier…");
    }
  });
  document.addEventListener("click", function (event) {
    var button = event.target.closest && event.target.closest("[data-import-action]");
    if (!button) return;
    var action = button.getAttribute("data-import-action");
    importRequest(action, action === "confirmer" ? "Import en cours…" : "Préparation du fichier…");
  });

  // Pressing the backdrop closes the dialog without saving; pressing inside the dialog does not.
  document.addEventListener("mousedown", function (event) {
    if (event.target && event.target.hasAttribute && event.target.hasAttribute("data-backdrop")) closeDialog();
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && document.querySelector("#dialog-root .backdrop")) closeDialog();
  });
})();
