/*
 * Writes the edit and delete buttons of a row, together with the script that makes them work. The
 * buttons hold no code: their data attributes carry the dialog, address, texts and values, and one
 * click listener on the document reads them. The attribute names are therefore a contract between
 * the C++ functions and the script and must change together. A page with these buttons needs the
 * script once, and also a showModal function, which the script calls.
 */
#include "views/row_actions.h"

namespace talerwerk::views {
namespace {

// Stops before the closing bracket so that the callers can append their data attributes. Empty
// attributes and an empty row name are skipped.
void openTag(Html& out, Markup classes, Markup attributes, const RowAttribute& row) {
  out << "<button type=\"button\" class=\"" << classes << "\"";
  if (!attributes.text.empty()) out << " " << attributes;
  if (!row.name.text.empty()) {
    out << " " << row.name << "=\"";
    out.Attr(row.value) << "\"";
  }
}

}  // namespace

// `edit.values` must be a JSON object whose keys are the field names of the dialog's form, since
// the script parses it and looks up each key. It goes through Attr because the quotes inside the
// JSON would otherwise end the attribute.
void EditButton(Html& out, Markup classes, Markup label, const EditButtonData& edit,
                Markup attributes, RowAttribute row) {
  openTag(out, classes, attributes, row);
  out << " data-edit-dialog=\"" << edit.dialog << "\" data-edit-action=\"";
  out.Attr(edit.action) << "\" data-edit-title=\"" << edit.title << "\" data-edit-values=\"";
  out.Attr(edit.values) << "\">" << label << "</button>";
}

void DeleteButton(Html& out, Markup classes, Markup label, std::string_view url, Markup question,
                  Markup attributes, Markup reload_to, RowAttribute row) {
  openTag(out, classes, attributes, row);
  out << " data-delete-url=\"";
  out.Attr(url) << "\" data-delete-question=\"" << question << "\"";
  // When given, the script puts this address into the history before reloading, so the reload
  // lands there. Otherwise the current address is loaded again.
  if (!reload_to.text.empty()) out << " data-reload-to=\"" << reload_to << "\"";
  out << ">" << label << "</button>";
}

// An edit resets the form before filling it, so fields without a value in the JSON fall back to
// their defaults. Null becomes an empty text and keys without a matching field are skipped. The
// change events come last because dependent fields must see the final values. A failed delete
// shows a message and leaves the page as it is, except that status 401 leads to the login page.
// Listening on the document also covers buttons added after loading.
const Markup kRowActionsScript = R"JS(<script>
// The texts and address of a dialog as the page wrote it, kept the first
// time it is filled in, so that "add" after an edit shows an empty form again.
function prepareDialog(modalId, edit) {
  var modal = document.getElementById(modalId);
  var form = modal.querySelector('form');
  var title = modal.querySelector('h3');
  var submit = form.querySelector('button[type="submit"]');
  if (!form.hasAttribute('data-create-action')) {
    form.setAttribute('data-create-action', form.getAttribute('action'));
    title.setAttribute('data-create-text', title.textContent);
    submit.setAttribute('data-create-text', submit.textContent);
  }
  // An edit always starts from the page's values; "add" keeps what was typed
  // before, unless an edit filled the form in meanwhile.
  if (edit) {
    form.reset();
    form.setAttribute('data-editing', '');
    form.setAttribute('action', edit.action);
    title.textContent = edit.title;
    submit.textContent = 'Speichern';
    Object.keys(edit.values).forEach(function (name) {
      var field = form.elements.namedItem(name);
      var value = edit.values[name] === null ? '' : String(edit.values[name]);
      if (!field) return;
      // A stored word the choices do not offer stays the row's value.
      if (field.tagName === 'SELECT' && value !== '' &&
          !Array.prototype.some.call(field.options, function (o) { return o.value === value; })) {
        field.add(new Option(value, value));
      }
      field.value = value;
    });
  } else if (form.hasAttribute('data-editing')) {
    form.reset();
    form.removeAttribute('data-editing');
    form.setAttribute('action', form.getAttribute('data-create-action'));
    title.textContent = title.getAttribute('data-create-text');
    submit.textContent = submit.getAttribute('data-create-text');
  }
  // Fields that show or hide others follow their new value.
  form.querySelectorAll('select').forEach(function (select) {
    select.dispatchEvent(new Event('change'));
  });
}

function openCreateDialog(modalId) {
  prepareDialog(modalId, null);
  showModal(modalId);
}

function deleteRow(button) {
  if (!confirm(button.getAttribute('data-delete-question'))) return;
  fetch(button.getAttribute('data-delete-url'), { method: 'DELETE' })
    .then(function (response) {
      if (response.status === 401) {
        location.href = '/login?error=required';
        return;
      }
      if (!response.ok) {
        return response.json().then(function (body) {
          alert(body.error || 'Fehler beim Löschen');
        });
      }
      var target = button.getAttribute('data-reload-to');
      if (target) history.replaceState(null, '', target);
      location.reload();
    })
    .catch(function () {
      alert('Fehler beim Löschen');
    });
}

document.addEventListener('click', function (event) {
  var edit = event.target.closest && event.target.closest('[data-edit-dialog]');
  if (edit) {
    var modalId = edit.getAttribute('data-edit-dialog');
    prepareDialog(modalId, {
      action: edit.getAttribute('data-edit-action'),
      title: edit.getAttribute('data-edit-title'),
      values: JSON.parse(edit.getAttribute('data-edit-values')),
    });
    showModal(modalId);
    return;
  }
  var remove = event.target.closest && event.target.closest('[data-delete-url]');
  if (remove) deleteRow(remove);
});
</script>
)JS";

}  // namespace talerwerk::views
