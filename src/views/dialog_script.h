#pragma once
// The script that every page with dialogs shares: showModal and hideModal,
// and a click on the dimmed overlay itself (class bg-opacity-50, not the box
// inside it) that closes the dialog.

#include "views/html.h"

namespace talerwerk::views {

inline constexpr Markup kDialogScript = R"JS(<script>
function showModal(modalId) {
  document.getElementById(modalId).classList.remove('hidden');
}

function hideModal(modalId) {
  document.getElementById(modalId).classList.add('hidden');
}

document.addEventListener('click', function (event) {
  if (event.target.classList && event.target.classList.contains('bg-opacity-50')) {
    event.target.classList.add('hidden');
  }
});
</script>
)JS";

}  // namespace talerwerk::views
