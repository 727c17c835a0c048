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
    watchDialog(document.getElementById("dialog-root"));
  });

  // Pressing the backdrop closes the dialog without saving; pressing inside the dialog does not.
  document.addEventListener("mousedown", function (event) {
    if (event.target && event.target.hasAttribute && event.target.hasAttribute("data-backdrop")) closeDialog();
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && document.querySelector("#dialog-root .backdrop")) closeDialog();
  });
})();
