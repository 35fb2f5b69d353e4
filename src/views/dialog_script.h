#pragma once
// The script that every page with dialogs shares: showModal and hideModal,
// and a click on the dimmed overlay itself (class bg-opacity-50, not the box
// inside it) that closes the dialog. While a dialog is open it holds the
// keyboard: opening focuses its first field, Tab and Shift+Tab go round
// inside it, Escape closes it, and closing (Escape, "Abbrechen", the overlay)
// gives focus back to the element that had it before, the opening button.

#include "views/html.h"

namespace talerwerk::views {

inline constexpr Markup kDialogScript = R"JS(<script>
// The open dialogs, the last on top, each with the element to refocus.
var openDialogs = [];

function dialogControls(modal) {
  return Array.prototype.filter.call(
    modal.querySelectorAll('input, select, textarea, button, a[href], [tabindex]'),
    function (el) {
      return !el.disabled && el.tabIndex >= 0 && el.type !== 'hidden' &&
        el.getClientRects().length > 0;
    });
}

function showModal(modalId) {
  var modal = document.getElementById(modalId);
  openDialogs = openDialogs.filter(function (open) { return open.modal !== modal; });
  openDialogs.push({ modal: modal, opener: document.activeElement });
  modal.classList.remove('hidden');
  // It opens at its heading, however far it was scrolled when it closed.
  modal.scrollTop = 0;
  Array.prototype.forEach.call(modal.querySelectorAll('div'), function (el) { el.scrollTop = 0; });
  var fields = dialogControls(modal);
  var first = fields.find(function (el) { return el.tagName !== 'BUTTON' && el.tagName !== 'A'; });
  if (first || fields[0]) (first || fields[0]).focus();
}

function hideModal(modalId) {
  var modal = document.getElementById(modalId);
  modal.classList.add('hidden');
  var open = openDialogs.find(function (entry) { return entry.modal === modal; });
  openDialogs = openDialogs.filter(function (entry) { return entry.modal !== modal; });
  if (open && open.opener && document.contains(open.opener)) open.opener.focus();
}

function topDialog() {
  while (openDialogs.length > 0) {
    var top = openDialogs[openDialogs.length - 1];
    if (!top.modal.classList.contains('hidden')) return top.modal;
    openDialogs.pop();
  }
  return null;
}

document.addEventListener('keydown', function (event) {
  var modal = topDialog();
  if (!modal) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    hideModal(modal.id);
    return;
  }
  if (event.key !== 'Tab') return;
  var fields = dialogControls(modal);
  if (fields.length === 0) return;
  var first = fields[0];
  var last = fields[fields.length - 1];
  var inside = modal.contains(document.activeElement);
  if (event.shiftKey && (document.activeElement === first || !inside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
});

// Focus that lands behind an open dialog (a click on the page around it) goes
// back into the dialog.
document.addEventListener('focusin', function (event) {
  var modal = topDialog();
  if (modal && !modal.contains(event.target)) {
    var fields = dialogControls(modal);
    if (fields[0]) fields[0].focus();
  }
});

document.addEventListener('click', function (event) {
  if (event.target.classList && event.target.classList.contains('bg-opacity-50')) {
    if (event.target.id) {
      hideModal(event.target.id);
    } else {
      event.target.classList.add('hidden');
    }
  }
});
</script>
)JS";

}  // namespace talerwerk::views
