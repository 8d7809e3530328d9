/*
 * Makes fixed headings for forms and ties an "all" checkbox to the checkboxes it stands for.
 */
#include "lib/choice_form.h"

#include "tui/checkbox.h"

namespace lib {

std::shared_ptr<tui::TextView> MakeHeading(const std::string& label) {
  auto heading = std::make_shared<tui::TextView>();
  heading->SetLabel(label);
  heading->SetScrollable(false);
  heading->SetMarkup(true);
  heading->SetFieldHeight(3);
  return heading;
}

void LinkAll(tui::Form& form, const std::string& all, const std::vector<std::string>& items) {
  tui::Form* self = &form;
  form.Find<tui::Checkbox>(all)->SetChangedFunc([self, items](bool on) {
    // Clearing "all" leaves the items alone; otherwise unticking one item, which clears "all",
    // could untick the others too.
    if (!on) return;
    for (const std::string& item : items) self->Find<tui::Checkbox>(item)->SetChecked(true);
  });
  for (const std::string& item : items) {
    form.Find<tui::Checkbox>(item)->SetChangedFunc([self, all](bool on) {
      if (!on) self->Find<tui::Checkbox>(all)->SetChecked(false);
    });
  }
}

}  // namespace lib
