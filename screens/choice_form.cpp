/*
 * Builds and reads checkbox forms by label; the linked boxes look each other up by label again at
 * every change.
 */
#include "screens/choice_form.h"

#include "tui/checkbox.h"

namespace screens {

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
  // Without the early return, turning "All" off would run the loop too and turn every item on.
  form.Find<tui::Checkbox>(all)->SetChangedFunc([self, items](bool on) {
    if (!on) return;
    for (const std::string& item : items) self->Find<tui::Checkbox>(item)->SetChecked(true);
  });
  for (const std::string& item : items) {
    form.Find<tui::Checkbox>(item)->SetChangedFunc([self, all](bool on) {
      if (!on) self->Find<tui::Checkbox>(all)->SetChecked(false);
    });
  }
}

std::vector<std::string> CheckedLabels(const tui::Form& form) {
  std::vector<std::string> labels;
  for (int i = 0; i < form.ItemCount(); ++i) {
    // The cast gives null for an item that is no checkbox, such as a heading, which is then
    // skipped.
    const auto box = std::dynamic_pointer_cast<tui::Checkbox>(form.ItemAt(i));
    if (box && box->Checked()) labels.push_back(box->Label());
  }
  return labels;
}

}  // namespace screens
